/**
 * The settings store's Codex import through the real native command: the
 * servers are appended, a filesystem server without roots gets the open
 * project's folder, and the environment values land in the credential store.
 * The credential store needs a session bus with a Secret Service (run vitest
 * inside web/desktop-e2e/session.sh under dbus-run-session); without one the
 * block is skipped.
 */
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { beforeEach, expect, it } from 'vitest';
import { getMcpEnvSecret } from '@/lib/secrets/secrets';
import { describeWithQmCmd } from '@/platform/testing/withQmCmd';
import { connectSettingsStoreHooks, resetSettingsStoreForTests, useSettingsStore } from './settingsStore';

const hasSessionBus = Boolean(process.env.DBUS_SESSION_BUS_ADDRESS);

describeWithQmCmd('settings store Codex import', (ctx) => {
  beforeEach(() => {
    resetSettingsStoreForTests();
    connectSettingsStoreHooks({ openProjectFolder: () => '/projects/My Story' });
  });

  it.skipIf(!hasSessionBus)('appends the servers and stores their environment values', async () => {
    const config = path.join(ctx.tempDir, 'config.toml');
    writeFileSync(
      config,
      [
        '[mcp_servers.files]',
        'command = "npx"',
        'args = ["-y", "@modelcontextprotocol/server-filesystem"]',
        'enabled = true',
        'env = { TOKEN = "t-1" }',
        '[mcp_servers.web]',
        'url = "https://example.com/mcp"',
        '',
      ].join('\n'),
    );
    const before = useSettingsStore.getState().settings.ai.mcpServers.length;
    const result = await useSettingsStore.getState().importCodexMcpServers(config);
    expect(result.imported.map((s) => s.codexName)).toEqual(['files', 'web']);
    const servers = useSettingsStore.getState().settings.ai.mcpServers.slice(before);
    expect(servers.map((s) => [s.label, s.transport])).toEqual([
      ['files', 'stdio'],
      ['web', 'http'],
    ]);
    expect(servers[0]!.filesystemRoots).toEqual(['/projects/My Story']);
    expect(servers[0]!.envKeyNames).toEqual(['TOKEN']);
    expect(servers[1]!.url).toBe('https://example.com/mcp');
    expect(await getMcpEnvSecret(servers[0]!.id, 'TOKEN')).toBe('t-1');
  });

  it('reports a file that is not there with the native text', async () => {
    await expect(useSettingsStore.getState().importCodexMcpServers('/nonexistent/config.toml')).rejects.toBe(
      'Could not read Codex config at /nonexistent/config.toml: No such file or directory (os error 2)',
    );
  });
});
