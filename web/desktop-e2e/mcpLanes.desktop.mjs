// A tool call on a silent MCP server in the real window: the status and the
// file writes that save a project answer while it runs, and closing the
// window during the call ends the program.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { findAppPid, invoke, pidAlive, sleep, waitFor, withApp } from './harness.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const FAKE = path.join(repo, 'tests/mcp/fakes/stdio_fake.mjs');

export const tests = {
  async 'a silent server holds only its own call; the window closes during it'() {
    await withApp(async ({ driver, dataDir }) => {
      const pid = await findAppPid(dataDir);
      const config = { serverId: 'silent', transport: 'stdio', command: 'node', args: [FAKE, 'plain'] };
      const listed = await invoke(driver, 'mcp_list_tools', { config });
      assert.equal(listed.ok, true, JSON.stringify(listed));

      await driver.executeScript(
        `window.__qmCallDone = false;
         window.__QUILLMARK__.invoke('mcp_call_tool', { config: arguments[0], toolName: 'right', arguments: { how: 'silent' } })
           .finally(() => { window.__qmCallDone = true; });`,
        config,
      );
      await sleep(300);
      const started = Date.now();
      const status = await invoke(driver, 'mcp_server_status', { serverId: 'silent' });
      const saved = await invoke(driver, 'write_project_text_file', { root: dataDir, relativePath: 'story.json', contents: '{}' });
      const took = Date.now() - started;
      assert.deepEqual(status, { ok: true, value: { connected: true, toolCount: 1 } });
      assert.equal(saved.ok, true, JSON.stringify(saved));
      assert.equal(await driver.executeScript('return window.__qmCallDone'), false, 'the call is still running');
      assert.ok(took < 10000, `other commands answered after ${took} ms`);

      process.kill(pid, 'SIGUSR2');
      await waitFor(() => !pidAlive(pid) || undefined, 10000, 'the app to end');
    });
  },
};
