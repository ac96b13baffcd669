// The story graph and the live-sync push fingerprint of a large project:
// projectToStoryGraph plus pushFingerprint, timed against JSON.stringify of
// the same project (the floor: one plain pass over everything). Sizes of
// 2,500, 5,000 and 10,000 cards in one flow show the growth: a ratio that climbs with
// the size would mean work per card that grows with the project (a scan of
// all edges per card, say).
//
//   node bench/storyGraph.bench.mjs [rounds]     (default 7)
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';

const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

const rounds = Number(process.argv[2] ?? 7);
const vite = await createServer({ root: webRoot, configFile: path.join(webRoot, 'vite.config.ts'), server: { middlewareMode: true, hmr: false }, appType: 'custom', logLevel: 'error' });
try {
  const { generatedProject } = await vite.ssrLoadModule('/src/lib/model/__fixtures__/projects.ts');
  const { projectToStoryGraph } = await vite.ssrLoadModule('/src/lib/export/runtimeGraph.ts');
  const { liveSyncAudioAssets, pushFingerprint } = await vite.ssrLoadModule('/src/lib/export/unrealNativeExport.ts');

  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const time = (fn) => {
    const samples = [];
    for (let i = 0; i < rounds; i += 1) {
      const start = performance.now();
      fn();
      samples.push(performance.now() - start);
    }
    return median(samples);
  };

  // Warm-up, so the first size does not pay for compiling the code.
  for (let i = 0; i < 5; i += 1) projectToStoryGraph(generatedProject(10, 100));

  // One flow holds all cards, so work per card that scans its flow's edges
  // shows up as quadratic growth.
  for (const cards of [2500, 5000, 10000]) {
    const project = generatedProject(1, cards);
    const graphMs = time(() => {
      const story = projectToStoryGraph(project);
      pushFingerprint(story, liveSyncAudioAssets(story, '/projects/bench'));
    });
    const floorMs = time(() => JSON.stringify(project));
    console.log(
      `${cards.toLocaleString('en')} cards: story graph + fingerprint ${graphMs.toFixed(1)} ms, ` +
        `JSON.stringify of the project ${floorMs.toFixed(1)} ms, ratio ${(graphMs / floorMs).toFixed(2)}`,
    );
  }
} finally {
  await vite.close();
}
