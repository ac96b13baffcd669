// Builds the manual site into dist/ (served under /docs/), then writes the
// AI manual and llms.txt into dist/ai/ and checks the result.
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vitepress';
import { aiManual, LLMS_TXT } from './aiManual.mjs';
import { checkSite } from './check.mjs';

const siteRoot = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(siteRoot, '..', '..');
const dist = path.join(siteRoot, 'dist');

await build(siteRoot);
copyFileSync(path.join(repoRoot, 'web', 'src', 'assets', 'QM_logo.png'), path.join(dist, 'QM_logo.png'));
mkdirSync(path.join(dist, 'ai'), { recursive: true });
writeFileSync(path.join(dist, 'ai', 'Quillmark-AI-Manual.md'), aiManual(repoRoot));
writeFileSync(path.join(dist, 'ai', 'llms.txt'), LLMS_TXT);

const problems = checkSite(dist, repoRoot);
if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log('manual site built and checked');
