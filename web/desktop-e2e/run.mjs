// Desktop end-to-end tests: selenium-webdriver driving the real binary
// under Xvfb through WebKitWebDriver. Prints "N passed, N failed".
//
// Without a display of its own the runner starts itself again inside
// xvfb-run, a private D-Bus session and an unlocked keyring.
import { readdir } from 'node:fs/promises';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));

if (!process.env.QM_DESKTOP_SESSION) {
  const result = spawnSync(
    'xvfb-run',
    ['-a', '-s', '-screen 0 1600x1000x24', 'dbus-run-session', '--',
      path.join(here, 'session.sh'), process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)],
    { stdio: 'inherit', env: { ...process.env, QM_DESKTOP_SESSION: '1' }, timeout: 45 * 60 * 1000 },
  );
  if (result.error) {
    console.log(`desktop session could not start: ${result.error.message}`);
    console.log('0 passed, 1 failed');
    process.exit(1);
  }
  process.exit(result.status ?? 1);
}

// A module may export `timeoutMs` for tests that need longer (one that
// builds its own binary first, say).
const TEST_TIMEOUT_MS = 120000;
const only = process.argv[2];
const files = (await readdir(here)).filter((f) => f.endsWith('.desktop.mjs')).sort();
let passed = 0;
let failed = 0;
// An error thrown from a test's leftover work (a callback that outlived its
// test) counts as a failure and the run goes on with the other tests.
const strayError = (err) => {
  failed += 1;
  console.log(`FAIL stray error outside any test\n${err?.stack ?? err}`);
};
process.on('uncaughtException', strayError);
process.on('unhandledRejection', strayError);
for (const file of files) {
  const mod = await import(path.join(here, file));
  const limit = Number(mod.timeoutMs ?? TEST_TIMEOUT_MS);
  for (const [name, fn] of Object.entries(mod.tests ?? {})) {
    if (only && !`${file} › ${name}`.includes(only)) continue;
    const started = Date.now();
    let timer;
    try {
      await Promise.race([
        fn(),
        new Promise((_, reject) => {
          timer = setTimeout(() => reject(new Error(`test timed out after ${limit} ms`)), limit);
        }),
      ]);
      passed += 1;
      console.log(`ok   ${file} › ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
    } catch (err) {
      failed += 1;
      console.log(`FAIL ${file} › ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)\n${err?.stack ?? err}`);
    } finally {
      clearTimeout(timer);
    }
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
