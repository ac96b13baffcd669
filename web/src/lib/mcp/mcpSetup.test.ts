import { afterEach, describe, expect, it } from 'vitest';
import { setInvokeBackend } from '@/platform';
import type { McpServerSettings } from '@/lib/settings/types';
import {
  dropUnusedMcpTokens, envNameProblem, linesToList, namesToList, signInMcpOAuth, testMcpConnection, toggleAllowedTool,
} from './mcpSetup';

function server(extra: Partial<McpServerSettings> = {}): McpServerSettings {
  return {
    id: 'mcp_1', label: 'Docs', enabled: true, transport: 'http', command: '', args: [], url: ' https://tools.test/mcp ',
    httpAuth: 'oauth', envKeyNames: [], approvalMode: 'prompt', ...extra,
  };
}

/** A fake shell: a keyring and scripted MCP answers; records every command. */
function shell(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const keyring: Record<string, string> = {};
  const calls: [string, Record<string, unknown>][] = [];
  setInvokeBackend({
    async invoke(cmd, args = {}) {
      calls.push([cmd, args]);
      if (cmd === 'get_api_secret') return keyring[String(args.account)] ?? null;
      if (cmd === 'set_api_secret') {
        keyring[String(args.account)] = String(args.secret);
        return null;
      }
      if (cmd === 'delete_api_secret') {
        delete keyring[String(args.account)];
        return null;
      }
      const answer = answers[cmd];
      if (!answer) throw new Error(`unexpected ${cmd}`);
      return answer(args);
    },
  });
  return { keyring, calls };
}

afterEach(() => setInvokeBackend(null));

describe('connection test', () => {
  it('sends the filesystem roots as trailing arguments and lists the tools', async () => {
    const { calls } = shell({ mcp_test_connection: () => ({ ok: true, toolCount: 2, tools: [{ name: 'read_file', description: 'Reads' }, { name: '' }] }) });
    const result = await testMcpConnection(server({
      transport: 'stdio', command: 'npx', args: ['-y', '@scope/server-filesystem'], filesystemRoots: ['/stories'], url: undefined, httpAuth: undefined,
    }));
    expect(result).toEqual({ ok: true, tools: [{ name: 'read_file', description: 'Reads' }] });
    expect(calls.find(([cmd]) => cmd === 'mcp_test_connection')?.[1].config).toMatchObject({
      transport: 'stdio', command: 'npx', args: ['-y', '@scope/server-filesystem', '/stories'],
    });
  });

  it.each([
    ['the server error', () => ({ ok: false, error: 'Failed to spawn MCP server (nope): not found' }), 'Failed to spawn MCP server (nope): not found'],
    ['a rejected command', () => { throw new Error('boom'); }, 'boom'],
  ])('a failure comes back as %s, never thrown', async (_name, answer, error) => {
    shell({ mcp_test_connection: answer });
    expect(await testMcpConnection(server())).toEqual({ ok: false, error });
  });

  it('outside the desktop shell it reports the desktop-only error without reading secrets', async () => {
    expect(await testMcpConnection(server())).toEqual({ ok: false, error: 'MCP is only available in the desktop app' });
  });
});

describe('OAuth sign-in', () => {
  const answers = (refreshToken: string | null) => ({
    mcp_oauth_start: (args: Record<string, unknown>) => ({ flowId: `flow-for-${String(args.mcpUrl)}`, authorizationUrl: 'https://auth.test/authorize?x=1' }),
    mcp_oauth_finish: () => ({ accessToken: 'at-1', refreshToken, expiresIn: 3600 }),
  });

  it('opens the authorization page, finishes the flow and keeps both tokens in the keyring', async () => {
    const { keyring, calls } = shell(answers('rt-1'));
    const opened: string[] = [];
    const outcome = await signInMcpOAuth(server(), () => true, async (url) => {
      opened.push(url);
    });
    expect(outcome).toBe('signedIn');
    expect(opened).toEqual(['https://auth.test/authorize?x=1']);
    expect(calls.find(([cmd]) => cmd === 'mcp_oauth_finish')?.[1]).toEqual({ flowId: 'flow-for-https://tools.test/mcp' });
    expect(keyring).toEqual({ 'mcp-oauth-access:mcp_1': 'at-1', 'mcp-oauth-refresh:mcp_1': 'rt-1' });
  });

  it('a sign-in without a refresh token drops an old one', async () => {
    const { keyring } = shell(answers(null));
    keyring['mcp-oauth-refresh:mcp_1'] = 'old';
    await signInMcpOAuth(server(), () => true, async () => {});
    expect(keyring).toEqual({ 'mcp-oauth-access:mcp_1': 'at-1' });
  });

  it('tokens that arrive after the server was removed or changed are not stored', async () => {
    const { keyring } = shell(answers('rt-1'));
    expect(await signInMcpOAuth(server(), () => false, async () => {})).toBe('dropped');
    expect(keyring).toEqual({});
  });

  it('an empty URL is refused before the shell is asked', async () => {
    const { calls } = shell(answers('rt'));
    await expect(signInMcpOAuth(server({ url: '  ' }), () => true, async () => {})).rejects.toThrow('MCP HTTP URL is empty');
    expect(calls).toEqual([]);
  });
});

describe('authentication change', () => {
  it.each([
    ['none', []],
    ['bearer', ['mcp-bearer:mcp_1']],
    ['oauth', ['mcp-oauth-access:mcp_1', 'mcp-oauth-refresh:mcp_1']],
  ] as const)('choosing %s keeps only the tokens it uses', async (choice, kept) => {
    const { keyring } = shell();
    Object.assign(keyring, { 'mcp-bearer:mcp_1': 'b', 'mcp-oauth-access:mcp_1': 'a', 'mcp-oauth-refresh:mcp_1': 'r', 'mcp-env:mcp_1:X': 'e' });
    await dropUnusedMcpTokens('mcp_1', choice);
    expect(Object.keys(keyring).sort()).toEqual([...kept, 'mcp-env:mcp_1:X'].sort());
  });
});

describe('form rules', () => {
  it.each([
    ['', 'empty'], ['  ', 'empty'], ['1ABC', 'invalid'], ['MY-KEY', 'invalid'], ['A B', 'invalid'], ['TOKEN', 'duplicate'],
    ['  API_KEY ', null], ['_x9', null],
  ])('environment name %j → %s', (name, problem) => {
    expect(envNameProblem(name, ['TOKEN'])).toBe(problem);
  });

  it('arguments keep their inner blanks and drop blank lines; names are trimmed and unique', () => {
    expect(linesToList('-y\r\n\n  --root=/my stories \n')).toEqual(['-y', '  --root=/my stories ']);
    expect(namesToList(' add, echo\nadd,, ')).toEqual(['add', 'echo']);
  });

  const ALL = ['add', 'echo', 'big'];
  it.each([
    ['untick from "all"', undefined, 'echo', false, ['add', 'big']],
    ['tick back the last missing one → all again', ['add', 'big'], 'echo', true, undefined],
    ['untick from a list', ['add', 'big'], 'big', false, ['add']],
    ['the last ticked tool stays', ['add'], 'add', false, ['add']],
    ['tick a tool the list lacked', ['add'], 'big', true, ['add', 'big']],
  ] as const)('allowlist: %s', (_name, list, tool, on, expected) => {
    expect(toggleAllowedTool(list as readonly string[] | undefined, ALL, tool, on)).toEqual(expected);
  });
});
