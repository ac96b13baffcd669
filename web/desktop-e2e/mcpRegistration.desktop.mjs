// Opening a folder project registers our MCP server with the AI code editors:
// the project's .vscode and .cursor files, Windsurf's file under HOME and a
// fake `codex` first on PATH, all naming the resource folder's real script.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor, withApp, useTestBinary } from './harness.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');


const FAKE_CODEX = `#!/bin/sh
printf '%s\\n' "$*" >> "$CODEX_LOG"
[ "$1 $2" = "mcp get" ] && exit 1
exit 0
`;

export const tests = {
  async 'opening a folder project writes both editor files, Windsurf and the codex entry'() {
    const home = await mkdtemp(path.join(os.tmpdir(), 'qm-mcp-home-'));
    const bin = path.join(home, 'bin');
    const log = path.join(home, 'codex.log');
    await mkdir(bin);
    await writeFile(path.join(bin, 'codex'), FAKE_CODEX);
    await chmod(path.join(bin, 'codex'), 0o755);
    const folder = path.join(home, 'Projects', 'Harbour Tale');
    const restoreBinary = useTestBinary();
    try {
      await withApp(
        async ({ driver }) => {
          await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
          const created = await driver.executeAsyncScript(
            `const [folder, done] = arguments;
             window.__qmTest.projectStore.getState().createProject('Harbour Tale', folder).then(() => done('ok'), (e) => done(String(e)));`,
            folder,
          );
          assert.equal(created, 'ok');
          const windsurf = path.join(home, '.codeium/windsurf/mcp_config.json');
          await waitFor(
            () => existsSync(path.join(folder, '.vscode/mcp.json')) && existsSync(path.join(folder, '.cursor/mcp.json')) && existsSync(windsurf) && existsSync(log),
            20000,
            'the editor files',
          );
          const script = await driver.executeAsyncScript(
            `const done = arguments[0];
             window.__QUILLMARK__.invoke('plugin:path|resolve_directory', { directory: 'resource', path: 'mcp-server/index.js' }).then(done, (e) => done('ERR ' + e));`,
          );
          assert.ok(existsSync(script), `the script ${script} exists`);
          const entry = { command: 'node', args: [script], env: { QUILLMARK_PROJECT_PATH: folder } };
          assert.deepEqual(JSON.parse(await readFile(path.join(folder, '.vscode/mcp.json'), 'utf8')), { servers: { quillmark: entry } });
          assert.deepEqual(JSON.parse(await readFile(path.join(folder, '.cursor/mcp.json'), 'utf8')), { mcpServers: { quillmark: entry } });
          assert.deepEqual(JSON.parse(await readFile(windsurf, 'utf8')), { mcpServers: { quillmark: entry } });
          await waitFor(async () => (await readFile(log, 'utf8')).includes('mcp add'), 10000, 'the codex add');
          assert.deepEqual((await readFile(log, 'utf8')).trim().split('\n'), [
            'mcp get quillmark',
            `mcp add quillmark --env QUILLMARK_PROJECT_PATH=${folder} -- node ${script}`,
          ]);
        },
        { env: { HOME: home, PATH: `${bin}:${process.env.PATH}`, CODEX_LOG: log } },
      );
    } finally {
      restoreBinary();
      await rm(home, { recursive: true, force: true });
    }
  },
};
