// Browser-mode end-to-end tests: playwright-core driving Debian's chromium
// against the built front end. Prints "N passed, N failed".
import { readdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const files = (await readdir(here)).filter((f) => f.endsWith('.e2e.mjs')).sort();
const only = process.argv[2];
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
  for (const [name, fn] of Object.entries(mod.tests ?? {})) {
    if (only && !`${file} › ${name}`.includes(only)) continue;
    const started = Date.now();
    try {
      await fn();
      passed += 1;
      console.log(`ok   ${file} › ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
    } catch (err) {
      failed += 1;
      console.log(`FAIL ${file} › ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)\n${err?.stack ?? err}`);
    }
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
