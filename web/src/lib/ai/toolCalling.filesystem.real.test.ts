/**
 * Context gathering against the official filesystem MCP server (pinned in
 * tests/mcp/servers) through the real MCP commands, with the fake model
 * provider choosing the calls: a real file read into the context, a missing
 * file reported by its path, and the server's real tool schemas as the
 * providers receive them.
 */
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, beforeEach, expect, it } from 'vitest';
import { startFakeAiProvider, type FakeAiProvider } from '../../../e2e/fakeAiProvider.mjs';
import { describeWithQmCmd } from '@/platform/testing/withQmCmd';
import { repositoryRoot } from '@/platform/testing/qmCmdBackend';
import type { McpServerSettings } from '@/lib/settings/types';
import { mcpCallTool, mcpDisconnect, mcpListTools, withFilesystemRoots } from '@/lib/mcp/mcpUse';
import { AiServiceError, cleanToolSchema } from './gateway';
import { overrideAiProviderHosts } from './providerHosts';
import { gatherFlowBuildContext, type ToolApprovalRequest } from './toolCalling';

const FS_SERVER = path.join(repositoryRoot(), 'tests/mcp/servers/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js');
const QUEST = 'The lighthouse keeper lost the brass key somewhere on the north stairs.\n';
const REJECTED_SCHEMA_KEYS = ['$schema', '$ref', '$defs', 'additionalProperties', 'anyOf', 'oneOf', 'allOf', 'default', 'const'];

/** Every key used anywhere inside a JSON value. */
function keysOf(value: unknown, into = new Set<string>()): Set<string> {
  if (Array.isArray(value)) value.forEach((v) => keysOf(v, into));
  else if (value !== null && typeof value === 'object') {
    for (const [k, v] of Object.entries(value)) {
      into.add(k);
      keysOf(v, into);
    }
  }
  return into;
}

describeWithQmCmd('filesystem MCP server', (context) => {
  let fake: FakeAiProvider;
  let root: string;
  let server: McpServerSettings;
  beforeAll(async () => {
    fake = await startFakeAiProvider();
    overrideAiProviderHosts({ openai: fake.base('openai'), anthropic: fake.base('anthropic'), gemini: fake.base('gemini') });
    root = path.join(context.tempDir, 'Harbour Tale');
    mkdirSync(path.join(root, 'documents/Documents'), { recursive: true });
    writeFileSync(path.join(root, 'documents/Documents/quest.txt'), QUEST);
    server = {
      id: 'mcp_fs', label: 'Files', enabled: true, transport: 'stdio', command: 'node', args: [FS_SERVER],
      envKeyNames: [], filesystemRoots: [root], approvalMode: 'prompt',
    };
  });
  afterAll(async () => {
    overrideAiProviderHosts(null);
    await mcpDisconnect('mcp_fs').catch(() => undefined);
    await fake.close();
  });
  beforeEach(() => fake.reset());

  const config = (kind: string) => ({ provider: kind, model: kind === 'gemini' ? 'gemini-2.5-flash' : 'fake-model', apiKey: 'k' });

  it.each(['openai', 'anthropic', 'gemini'])('%s: the flow build reads documents/Documents/quest.txt into its context', async (kind) => {
    const file = path.join(root, 'documents/Documents/quest.txt');
    fake.script(kind, { toolCalls: [{ id: 'r1', name: 'mcp__mcp_fs__read_text_file', arguments: { path: file } }] });
    const asked: ToolApprovalRequest[] = [];
    const text = await gatherFlowBuildContext(config(kind), 'Build a flow from documents/Documents/quest.txt', [server], {
      requestToolApproval: async (r) => { asked.push(r); return 'allow'; },
    }, { projectPath: root });
    expect(text).toBe(`Tool result 1:\n${QUEST.trim()}`);
    expect(asked.map((a) => [a.toolName, a.arguments])).toEqual([['read_text_file', { path: file }]]);
    // A file request forces the first round; the path hint names the file under the allowed folder.
    expect(fake.log[0].body.tool_choice ?? fake.log[0].body.toolConfig).toBeTruthy();
    expect(JSON.stringify(fake.log[0].body)).toContain(file);
    expect(fake.log.filter((e) => e.method === 'POST')).toHaveLength(1);
  });

  it('a missing notes/plan.md fails with MCP_FILE_NOT_FOUND and the path the model asked for', async () => {
    const missing = path.join(root, 'notes/plan.md');
    // Called as the loop calls it: with the allowed folder (another argument list would be another session).
    const raw = await mcpCallTool(withFilesystemRoots(server), 'read_text_file', { path: missing });
    expect(raw.isError).toBe(true);
    expect(raw.content).toContain('ENOENT: no such file or directory');
    fake.script('openai',
      { toolCalls: [{ id: 'r1', name: 'mcp__mcp_fs__read_text_file', arguments: { path: missing } }] },
      { text: 'There is no such plan.' });
    const failure = await gatherFlowBuildContext(config('openai'), 'read notes/plan.md and build the flow', [server], {
      requestToolApproval: async () => 'allow',
    }, { projectPath: root }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(AiServiceError);
    expect([(failure as AiServiceError).code, (failure as AiServiceError).message]).toEqual(['MCP_FILE_NOT_FOUND', missing]);
  });

  it('a path outside the allowed folder is refused by the server and not read', async () => {
    const outside = path.join(context.tempDir, 'secret.txt');
    writeFileSync(outside, 'not for the model');
    const raw = await mcpCallTool(withFilesystemRoots(server), 'read_text_file', { path: outside });
    expect(raw.isError).toBe(true);
    expect(raw.content).toContain('Access denied - path outside allowed directories');
    expect(raw.content).not.toContain('not for the model');
  });

  it('the real tool schemas keep their properties and lose what providers reject', async () => {
    const tools = await mcpListTools(withFilesystemRoots(server));
    expect(tools.map((t) => t.name)).toEqual(expect.arrayContaining(['read_text_file', 'list_directory', 'write_file']));
    for (const tool of tools) {
      const cleaned = cleanToolSchema(tool.inputSchema);
      expect(cleaned.type, tool.name).toBe('object');
      const before = Object.keys((tool.inputSchema as { properties?: object }).properties ?? {});
      expect(Object.keys((cleaned.properties as object | undefined) ?? {}), tool.name).toEqual(before);
      const left = [...keysOf(cleaned)].filter((k) => REJECTED_SCHEMA_KEYS.includes(k));
      expect(left, tool.name).toEqual([]);
    }
  });
});
