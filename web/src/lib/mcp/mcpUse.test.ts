import { afterEach, describe, expect, it } from 'vitest';
import { setInvokeBackend } from '@/platform';
import type { McpServerSettings } from '@/lib/settings/types';
import {
  McpDesktopOnlyError, buildMcpInvokeConfig, mcpCallTool, mcpDisconnect, mcpImportCodexConfig, mcpListTools,
  mcpToolName, parseMcpToolName, serversForFeature, withFilesystemRoots,
} from './mcpUse';

function server(extra: Partial<McpServerSettings> = {}): McpServerSettings {
  return {
    id: 'mcp_1', label: 'Sums', enabled: true, transport: 'stdio', command: 'node', args: ['server.js'],
    envKeyNames: [], approvalMode: 'prompt', ...extra,
  };
}

function backend(secrets: Record<string, string>) {
  const calls: [string, Record<string, unknown>][] = [];
  setInvokeBackend({
    async invoke(cmd, args = {}) {
      calls.push([cmd, args]);
      if (cmd === 'get_api_secret') return secrets[String(args.account)] ?? null;
      if (cmd === 'mcp_list_tools') return [{ name: 'get-sum', description: null }];
      if (cmd === 'mcp_call_tool') return { content: '5', isError: false };
      return null;
    },
  });
  return calls;
}

afterEach(() => setInvokeBackend(null));

describe('invoke configuration', () => {
  it.each([
    ['oauth token first', { httpAuth: 'oauth' as const }, { 'mcp-oauth-access:mcp_1': ' oa ', 'mcp-bearer:mcp_1': 'b' }, 'oa'],
    ['oauth without access token → bearer', { httpAuth: 'oauth' as const }, { 'mcp-bearer:mcp_1': 'b' }, 'b'],
    ['oauth without either → first env secret', { httpAuth: 'oauth' as const, envKeyNames: ['A', 'B'] }, { 'mcp-env:mcp_1:B': ' e ' }, 'e'],
    ['bearer mode skips the oauth account', { httpAuth: 'bearer' as const }, { 'mcp-oauth-access:mcp_1': 'oa' }, ''],
  ])('http: %s', async (_name, extra, secrets, token) => {
    backend(secrets);
    const config = await buildMcpInvokeConfig(server({ transport: 'http', url: ' http://127.0.0.1:9/mcp ', ...extra }));
    expect(config).toEqual({
      serverId: 'mcp_1', transport: 'http', command: '', args: [], env: {}, url: 'http://127.0.0.1:9/mcp', bearerToken: token,
    });
  });

  it('stdio passes stored values as they are and leaves out missing ones, in name order', async () => {
    backend({ 'mcp-env:mcp_1:KEY': '  spaced  ', 'mcp-env:mcp_1:__proto__': 'x' });
    const config = await buildMcpInvokeConfig(server({ envKeyNames: ['MISSING', '__proto__', 'KEY'] }));
    expect(Object.entries(config.env)).toEqual([['__proto__', 'x'], ['KEY', '  spaced  ']]);
    expect(config).toMatchObject({ transport: 'stdio', command: 'node', args: ['server.js'], url: '', bearerToken: '' });
  });
});

describe('command wrappers', () => {
  it('refuse outside the desktop shell before any secret is read', async () => {
    for (const run of [
      () => mcpListTools(server()), () => mcpCallTool(server(), 'get-sum'), () => mcpDisconnect('mcp_1'), () => mcpImportCodexConfig(),
    ]) {
      const error = await run().catch((e) => e);
      expect(error).toBeInstanceOf(McpDesktopOnlyError);
      expect(error).toMatchObject({ name: 'McpDesktopOnlyError', message: 'MCP is only available in the desktop app' });
    }
  });

  it('send the configuration, tool name and arguments', async () => {
    const calls = backend({ 'mcp-env:mcp_1:K': 'v' });
    await mcpListTools(server({ envKeyNames: ['K'] }));
    expect(await mcpCallTool(server(), 'get-sum', { a: 2, b: 3 })).toEqual({ content: '5', isError: false });
    await mcpDisconnect('mcp_1');
    await mcpImportCodexConfig('/x/config.toml');
    const commands = calls.filter(([c]) => c !== 'get_api_secret');
    expect(commands.map(([c]) => c)).toEqual(['mcp_list_tools', 'mcp_call_tool', 'mcp_disconnect', 'mcp_import_codex_config']);
    expect((commands[0][1].config as { env: object }).env).toEqual({ K: 'v' });
    expect(commands[1][1]).toMatchObject({ toolName: 'get-sum', arguments: { a: 2, b: 3 } });
    expect(commands[2][1]).toEqual({ serverId: 'mcp_1' });
    expect(commands[3][1]).toEqual({ path: '/x/config.toml' });
  });
});

describe('names, roots and linking', () => {
  it.each([
    ['mcp__mcp_1__get-sum', { serverId: 'mcp_1', toolName: 'get-sum' }],
    ['mcp__mcp_1__a__b', { serverId: 'mcp_1', toolName: 'a__b' }],
    ['mcp__nosplit', null],
    ['files__read', null],
  ])('parseMcpToolName(%s)', (name, parsed) => expect(parseMcpToolName(name)).toEqual(parsed));

  it('round-trips a function name', () => {
    expect(parseMcpToolName(mcpToolName('mcp_1', 'get-sum'))).toEqual({ serverId: 'mcp_1', toolName: 'get-sum' });
  });

  it.each([
    [['-y', '@modelcontextprotocol/server-filesystem'], ['/a', '/b'], ['-y', '@modelcontextprotocol/server-filesystem', '/a', '/b']],
    [['server.js'], ['/a'], ['server.js']],
    [['-y', 'server-filesystem'], [], ['-y', 'server-filesystem']],
  ])('withFilesystemRoots(%j, %j)', (args, roots, expected) => {
    expect(withFilesystemRoots(server({ args, filesystemRoots: roots })).args).toEqual(expected);
  });

  it.each([
    ['only a disabled server listed → none', ['off'], []],
    ['no list → every enabled server', undefined, ['a', 'b']],
    ['empty list → every enabled server', [], ['a', 'b']],
    ['listed ids in settings order', ['b', 'a', 'off'], ['a', 'b']],
  ])('%s', (_name, ids, expected) => {
    const servers = [server({ id: 'a' }), server({ id: 'off', enabled: false }), server({ id: 'b' })];
    expect(serversForFeature(servers, ids).map((s) => s.id)).toEqual(expected);
  });
});
