// What the profiling modes of the web benchmarks share: an unminified test
// build, so Chromium's Profiler names our functions, and a report of where a
// recorded stretch spent its time.
import { spawnSync } from 'node:child_process';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

/** Builds the test page unminified into a new temporary folder and returns it; the caller removes it. */
export async function unminifiedTestBuild() {
  const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
  const out = await mkdtemp(path.join(tmpdir(), 'qm-profile-dist-'));
  const built = spawnSync(process.execPath, [path.join(webRoot, 'node_modules/vite/bin/vite.js'), 'build', '--minify', 'false', '--outDir', out, '--emptyOutDir'], {
    cwd: webRoot,
    env: { ...process.env, VITE_QM_TEST: '1' },
    encoding: 'utf8',
  });
  if (built.status !== 0) throw new Error(built.stdout + built.stderr);
  return out;
}

const keyOf = (f) => `${f.functionName || '(anonymous)'} ${f.url ? path.basename(f.url) : ''}:${f.lineNumber + 1}`;

/**
 * Prints the self time per function of a CPU profile (the `top` largest),
 * with `withCallees` also the time with each of our functions anywhere on
 * the stack (where a whole step, such as a render, goes), and the time per
 * trace event name.
 */
export function reportProfile(label, profile, events, { top = 15, withCallees = false } = {}) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  let total = 0;
  profile.samples.forEach((id, i) => {
    const key = keyOf(byId.get(id).callFrame);
    const ms = (profile.timeDeltas[i] ?? 0) / 1000;
    total += ms;
    self.set(key, (self.get(key) ?? 0) + ms);
  });
  const list = (times) => {
    for (const [k, ms] of [...times].sort((a, b) => b[1] - a[1]).slice(0, top)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${((100 * ms) / total).toFixed(1).padStart(5)} %  ${k}`);
  };
  console.log(`\n== ${label}: ${total.toFixed(0)} ms sampled`);
  list(self);
  if (withCallees) {
    const parent = new Map();
    for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
    const inclusive = new Map();
    profile.samples.forEach((id, i) => {
      const ms = (profile.timeDeltas[i] ?? 0) / 1000;
      const seen = new Set();
      for (let at = id; at !== undefined; at = parent.get(at)) {
        const n = byId.get(at);
        if (!n.callFrame.url) continue;
        const key = keyOf(n.callFrame);
        if (seen.has(key)) continue;
        seen.add(key);
        inclusive.set(key, (inclusive.get(key) ?? 0) + ms);
      }
    });
    console.log('  with callees:');
    list(inclusive);
  }
  const by = new Map();
  for (const e of events) if (e.ph === 'X' && e.dur) by.set(e.name, (by.get(e.name) ?? 0) + e.dur / 1000);
  console.log('  trace:', [...by].sort((a, b) => b[1] - a[1]).slice(0, 10).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', '));
}
