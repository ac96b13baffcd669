import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startFakeAiProvider, type FakeAiProvider } from '../../../e2e/fakeAiProvider.mjs';
import { AiServiceError, requestToolTurn, type AiProviderConfig, type AiToolMessage, type AiToolTurnResult } from './gateway';
import { overrideAiProviderHosts } from './providerHosts';
import type { McpServerSettings } from '@/lib/settings/types';
import { newProject } from '@/lib/model/defaults';
import type { McpToolInfo } from '@/lib/mcp/mcpUse';
import {
  TOOL_DENIED, TOOL_NUDGE, asksToBuildFlow, asksToReadFile, buildChatToolsSection, buildFlowBuildToolsSection,
  buildPathHints, appendPathHints, chatWithTools, checkFileReadOutcome, collectMcpTools, findExplicitToolRequest,
  gatherFlowBuildContext, hasMeaningfulFileResult, looksLikeFileRequest, runToolCallingLoop, summarizeToolTurns,
  type ToolApprovalRequest, type ToolCallingDeps, type ToolLoopCallbacks,
} from './toolCalling';

const CONFIG: AiProviderConfig = { provider: 'openai', model: 'fake-model', apiKey: 'k' };

function server(extra: Partial<McpServerSettings> = {}): McpServerSettings {
  return { id: 'mcp_1', label: 'Sums', enabled: true, transport: 'stdio', command: 'node', args: ['s.js'], envKeyNames: [], approvalMode: 'prompt', ...extra };
}

const SUM_TOOLS: McpToolInfo[] = [
  { name: 'get-sum', description: 'Adds two numbers', inputSchema: { type: 'object', properties: { a: { type: 'number' }, b: { type: 'number' } } } },
  { name: 'echo', description: null, inputSchema: { type: 'object', properties: { text: { type: 'string' } } } },
];

/** A scripted model and scripted servers; every request and call is recorded. */
function scripted(replies: AiToolTurnResult[], tools: Record<string, McpToolInfo[]> = { mcp_1: SUM_TOOLS }, results: Record<string, string> = {}) {
  const requests: { system: string; turns: AiToolMessage[]; forced?: string }[] = [];
  const calls: { server: McpServerSettings; tool: string; args: Record<string, unknown> }[] = [];
  const deps: ToolCallingDeps = {
    async listTools(s) { return tools[s.id] ?? []; },
    async callTool(s, tool, args) {
      calls.push({ server: s, tool, args });
      const content = results[tool] ?? `${tool} ok`;
      return { content, isError: /ENOENT/.test(content) };
    },
    async requestToolTurn(_c, system, turns, _t, options) {
      requests.push({ system, turns: structuredClone(turns), forced: options?.forcedToolName });
      const next = replies.shift();
      if (!next) throw new Error('script ran out');
      return next;
    },
    async requestChatReply() { return 'plain reply'; },
  };
  return { deps, requests, calls };
}

function callbacks(answers: string[] = []) {
  const asked: ToolApprovalRequest[] = [];
  const events: string[] = [];
  const cb: ToolLoopCallbacks = {
    onToolsRegistered: ({ toolNames }) => events.push(`tools ${toolNames.join(',')}`),
    onToolStart: ({ toolName }) => events.push(`start ${toolName}`),
    onToolEnd: ({ toolName, ok }) => events.push(`end ${toolName} ${ok}`),
    requestToolApproval: async (r) => { asked.push(r); return answers.shift() ?? 'allow'; },
  };
  return { cb, asked, events };
}

const text = (content: string): AiToolTurnResult => ({ kind: 'text', content });
const calls = (...list: [string, string, Record<string, unknown>?][]): AiToolTurnResult => ({
  kind: 'tool_calls', content: '', toolCalls: list.map(([id, name, args]) => ({ id, name, arguments: args ?? {} })),
});
const user = (content: string) => [{ role: 'user' as const, content }];

describe('runToolCallingLoop', () => {
  it('forces the named tool, runs it after approval and feeds the result back', async () => {
    const { deps, requests, calls: made } = scripted([calls(['c1', 'mcp__mcp_1__get-sum', { a: 2, b: 3 }]), text(' 5 ')], undefined, { 'get-sum': '5' });
    const { cb, asked, events } = callbacks();
    const result = await runToolCallingLoop(CONFIG, 'sys', user('Use get-sum to add 2 and 3'), [server()], cb, {}, deps);
    expect(result.finalText).toBe('5');
    expect(requests.map((r) => r.forced)).toEqual(['mcp__mcp_1__get-sum', undefined]);
    expect(requests[1].turns.at(-1)).toEqual({ role: 'tool', toolCallId: 'c1', content: '5' });
    expect(asked).toEqual([{ serverId: 'mcp_1', serverLabel: 'Sums', toolName: 'get-sum', arguments: { a: 2, b: 3 } }]);
    expect(made.map((c) => [c.tool, c.args])).toEqual([['get-sum', { a: 2, b: 3 }]]);
    expect(events).toEqual(['tools get-sum,echo', 'start get-sum', 'end get-sum true']);
  });

  it('nudges nine times in ten forced rounds, then fails with MCP_TOOL_NOT_CALLED', async () => {
    const { deps, requests } = scripted(Array.from({ length: 10 }, () => text('It is 5.')));
    const error = await runToolCallingLoop(CONFIG, 'sys', user('use get sum please'), [server()], callbacks().cb, {}, deps).catch((e) => e);
    expect(error).toMatchObject({ code: 'MCP_TOOL_NOT_CALLED' });
    expect(requests).toHaveLength(10);
    expect(requests[9].turns.filter((t) => t.content === TOOL_NUDGE)).toHaveLength(9);
  });

  it('asks for each of two calls; a denial goes to the model and the second call still runs', async () => {
    const { deps, requests, calls: made } = scripted([
      calls(['c1', 'mcp__mcp_1__echo', { text: 'a' }], ['c2', 'mcp__mcp_1__get-sum', { a: 1, b: 1 }]), text('done'),
    ]);
    const { cb, asked } = callbacks(['deny', 'allow']);
    await runToolCallingLoop(CONFIG, 'sys', user('hello'), [server()], cb, {}, deps);
    expect(asked.map((a) => a.toolName)).toEqual(['echo', 'get-sum']);
    expect(made.map((c) => c.tool)).toEqual(['get-sum']);
    expect(requests[1].turns.slice(-2)).toEqual([
      { role: 'tool', toolCallId: 'c1', content: TOOL_DENIED },
      { role: 'tool', toolCallId: 'c2', content: 'get-sum ok' },
    ]);
  });

  it.each(['__proto__', 'constructor', 'mcp__mcp_1__missing', 'get-sum'])('answers the function name %s with "Unknown tool" and asks nothing', async (name) => {
    const { deps, requests, calls: made } = scripted([calls(['c1', name]), text('ok')]);
    const { cb, asked } = callbacks();
    await runToolCallingLoop(CONFIG, 'sys', user('hi'), [server()], cb, {}, deps);
    expect(requests[1].turns.at(-1)).toEqual({ role: 'tool', toolCallId: 'c1', content: `Unknown tool: ${name}` });
    expect(asked).toEqual([]);
    expect(made).toEqual([]);
  });

  it('runs "auto" servers without asking and reports a server error result as not ok', async () => {
    const { deps } = scripted([calls(['c1', 'mcp__mcp_1__echo']), text('ok')], undefined, { echo: 'ENOENT: nope' });
    const { cb, asked, events } = callbacks();
    await runToolCallingLoop(CONFIG, 'sys', user('hi'), [server({ approvalMode: 'auto' })], cb, {}, deps);
    expect(asked).toEqual([]);
    expect(events).toContain('end echo false');
  });

  it('turns a failed call into AI_REQUEST_FAILED without the native text', async () => {
    const { deps } = scripted([calls(['c1', 'mcp__mcp_1__echo']), text('ok')]);
    deps.callTool = async () => { throw 'spawn failed: SECRET=abc'; };
    const error = await runToolCallingLoop(CONFIG, 'sys', user('hi'), [server()], callbacks().cb, {}, deps).catch((e) => e);
    expect(error).toBeInstanceOf(AiServiceError);
    expect(error).toMatchObject({ code: 'AI_REQUEST_FAILED', message: 'Tool call failed' });
  });

  it.each([
    ['allow-list naming nothing', [server({ toolAllowlist: ['nope'] })], 'MCP_NO_TOOLS'],
    ['an Ollama model', [server()], 'MCP_TOOLS_UNSUPPORTED'],
  ])('fails for %s', async (name, servers, code) => {
    const { deps } = scripted([text('x')]);
    const config = name.includes('Ollama') ? { provider: 'ollama', model: 'm' } : CONFIG;
    await expect(runToolCallingLoop(config, 's', user('hi'), servers, callbacks().cb, {}, deps)).rejects.toMatchObject({ code });
  });

  it('at the round limit returns the partial turns or fails, as asked', async () => {
    const loop = () => Array.from({ length: 3 }, (_, i) => calls([`c${i}`, 'mcp__mcp_1__echo']));
    const partial = await runToolCallingLoop(CONFIG, 's', user('hi'), [server()], callbacks().cb, { maxRounds: 3, onMaxRounds: 'returnPartial' }, scripted(loop()).deps);
    expect(partial.finalText).toBe('');
    expect(partial.turns.filter((t) => t.role === 'tool')).toHaveLength(3);
    await expect(runToolCallingLoop(CONFIG, 's', user('hi'), [server()], callbacks().cb, { maxRounds: 3 }, scripted(loop()).deps))
      .rejects.toMatchObject({ code: 'MCP_MAX_TOOL_ROUNDS' });
    await expect(runToolCallingLoop(CONFIG, 's', user('hi'), [server()], callbacks().cb, { maxRounds: 2, onMaxRounds: 'returnPartial' }, scripted([text(''), text('')]).deps))
      .rejects.toMatchObject({ code: 'AI_EMPTY_RESPONSE' });
  });

  it('stops after a meaningful file read but not after 19 characters or ENOENT', async () => {
    const fs = { mcp_1: [{ name: 'read_text_file' }] };
    const opts = { stopAfterMeaningfulToolResults: true, maxRounds: 4, onMaxRounds: 'returnPartial' as const };
    const read = (id: string) => calls([id, 'mcp__mcp_1__read_text_file', { path: '/p/a.txt' }]);
    for (const [content, rounds] of [['x'.repeat(20), 1], ['x'.repeat(19), 4], ['ENOENT: no such file or directory, open a', 4]] as const) {
      const s = scripted([read('a'), read('b'), read('c'), read('d')], fs, { read_text_file: content });
      await runToolCallingLoop(CONFIG, 's', user('read it'), [server({ approvalMode: 'auto' })], callbacks().cb, opts, s.deps);
      expect(s.requests, content).toHaveLength(rounds);
    }
  });
});

describe('chatWithTools and context gathering', () => {
  it('without servers asks for a plain reply; with servers puts the tool section before the system prompt', async () => {
    const s = scripted([text('Hi')]);
    expect(await chatWithTools(CONFIG, 'BASE', user('hi'), [], callbacks().cb, s.deps)).toBe('plain reply');
    expect(await chatWithTools(CONFIG, 'BASE', user('hi'), [server()], callbacks().cb, s.deps)).toBe('Hi');
    expect(s.requests[0].system).toMatch(/^## MCP external tools \(function calling\) — HIGHEST PRIORITY\n/);
    expect(s.requests[0].system).toContain('- get-sum (function: mcp__mcp_1__get-sum, server: Sums) — Adds two numbers\n- echo (function: mcp__mcp_1__echo, server: Sums)\n');
    expect(s.requests[0].system.endsWith('\nBASE')).toBe(true);
    await expect(chatWithTools(CONFIG, 'BASE', [], [server()], callbacks().cb, s.deps)).rejects.toMatchObject({ code: 'AI_EMPTY_PROMPT' });
  });

  it('gathering gives null without tools and a numbered summary with them', async () => {
    const none = scripted([], { mcp_1: [] });
    expect(await gatherFlowBuildContext(CONFIG, 'build a flow', [server()], callbacks().cb, {}, none.deps)).toBeNull();
    expect(await gatherFlowBuildContext(CONFIG, '  ', [server()], callbacks().cb, {}, none.deps)).toBeNull();
    const fs = { mcp_1: [{ name: 'read_text_file' }] };
    const s = scripted([calls(['a', 'mcp__mcp_1__read_text_file', { path: '/proj/documents/Documents/quest.txt' }])], fs,
      { read_text_file: 'The quest starts at the old mill by the river.' });
    const context = await gatherFlowBuildContext(CONFIG, 'build a flow from Documents/quest.txt',
      [server({ approvalMode: 'auto', filesystemRoots: ['/proj'] })], callbacks().cb, { projectPath: '/proj' }, s.deps);
    expect(context).toBe('Tool result 1:\nThe quest starts at the old mill by the river.');
    expect(s.requests[0].forced).toBe('mcp__mcp_1__read_text_file');
    expect(s.requests[0].system).toContain('User path "Documents/quest.txt" is the Documents library — on disk: documents/Documents/quest.txt');
    expect(s.requests[0].turns[0].content).toContain('=== Path hints for MCP filesystem tools ===\n');
  });

  it.each([
    ['read fails with ENOENT', [calls(['a', 'mcp__mcp_1__read_text_file', { path: ' /proj/notes/plan.md ' }]), text('no file')], 'MCP_FILE_NOT_FOUND', '/proj/notes/plan.md'],
    ['no read call at all', [text('I cannot read files.')], 'MCP_FILE_READ_FAILED', 'notes/plan.md'],
  ])('gathering checks the file read: %s', async (_n, replies, code, path) => {
    const s = scripted(replies, { mcp_1: [{ name: 'read_text_file' }] }, { read_text_file: 'Error: ENOENT: no such file or directory, open x' });
    const ask = { ...callbacks().cb };
    s.deps.requestToolTurn = async () => replies.shift() ?? text('still nothing');
    const error = await gatherFlowBuildContext(CONFIG, 'read notes/plan.md', [server({ approvalMode: 'auto' })], ask, {}, s.deps).catch((e) => e);
    expect(error).toMatchObject({ code, message: path });
  });
});

describe('request tests', () => {
  it.each([
    ['olvasd be a fájlt', true, false],
    ['Read the file please', true, false],
    ['open notes/ideas', true, false],
    ['look at plan.md', true, false],
    ['építs egy folyamatot a vászon alapján', false, true],
    ['Build a flow with cards', false, true],
    ['rebuild the flowchart', false, false],
    ['készíts kártya', false, true],
    ['hello', false, false],
  ])('%s', (t, reads, builds) => {
    expect(asksToReadFile(t)).toBe(reads);
    expect(asksToBuildFlow(t)).toBe(builds);
  });

  it('looksLikeFileRequest takes backslash paths too', () => {
    expect(looksLikeFileRequest('see docs\\a b\\plan.md')).toBe(true);
    expect(looksLikeFileRequest('see the plan')).toBe(false);
  });

  it.each([
    ['please call get-sum', 'get-sum', true],
    ['get sum of 2 and 3', 'get-sum', true],
    ['getsum 2 3', 'get-sum', true],
    ['use the echo tool', 'echo', true],
    ['use the other tool', null, true],
    ['add two numbers', null, false],
  ])('explicit request in "%s"', (message, tool, explicit) => {
    const bindings = SUM_TOOLS.map((d) => ({
      namespacedName: `mcp__mcp_1__${d.name}`, descriptor: d, serverId: 'mcp_1', serverLabel: 'S', originalToolName: d.name, invokeProfile: server(), approvalMode: 'prompt' as const,
    }));
    const found = findExplicitToolRequest([{ role: 'user', content: message }, { role: 'assistant', content: 'use get-sum tool' }], bindings);
    expect([found.tool?.originalToolName ?? null, found.explicit]).toEqual([tool, explicit]);
  });
});

describe('result tests', () => {
  const readTurns = (content: string, name = 'mcp__fs__read_text_file'): AiToolMessage[] => [
    { role: 'user', content: 'read' },
    { role: 'assistant', content: '', toolCalls: [{ id: 'r', name, arguments: { paths: ['docs/a.txt'] } }] },
    { role: 'tool', toolCallId: 'r', content },
  ];
  it.each([
    ['twenty characters', 'x'.repeat(20), true],
    ['error prefix', 'Error: something long enough', false],
    ['permission denied', 'Permission denied reading the file', false],
  ])('hasMeaningfulFileResult: %s', (_n, content, expected) => expect(hasMeaningfulFileResult(readTurns(content))).toBe(expected));

  it('a non-read tool never counts, and paths[0] names the outcome', () => {
    expect(hasMeaningfulFileResult(readTurns('x'.repeat(40), 'mcp__s__echo'))).toBe(false);
    expect(checkFileReadOutcome(readTurns('EACCES: permission denied'), 'read docs/a.txt', '')).toEqual({ path: 'docs/a.txt', kind: 'failed' });
    expect(checkFileReadOutcome(readTurns('x'.repeat(40)), 'read docs/a.txt', '')).toBeNull();
    expect(checkFileReadOutcome([], 'tell me a story', '')).toBeNull();
  });

  it('summarizeToolTurns', () => {
    const turns: AiToolMessage[] = [{ role: 'tool', content: ' one ' }, { role: 'tool', content: '  ' }, { role: 'tool', content: 'two' }];
    expect(summarizeToolTurns(turns, ' sum ')).toBe('Tool result 1:\none\n\nTool result 2:\ntwo\n\n---\n\nAssistant summary:\nsum');
    expect(summarizeToolTurns([], ' ')).toBeNull();
  });

  it('path hints map assets by path and file name and report each path once', () => {
    const project = newProject('P');
    const folder = project.data.documentFolders[0].id;
    project.data.assets = [
      { id: 'a0', folderId: folder, name: 'x.png', kind: 'image', mimeType: 'image/png', filePath: '', createdAt: '' },
      { id: 'a1', folderId: folder, name: 'lore.md', kind: 'document', mimeType: '', filePath: 'assets\\docs\\lore.md', createdAt: '' },
    ];
    expect(buildPathHints('use @Documents/lore.md and @notes/a.txt and @nothing', '/proj', project, null)).toBe([
      '@Documents/lore.md → project file: assets/docs/lore.md',
      'MCP read_text_file full path: /proj/assets/docs/lore.md',
      '@notes/a.txt → project file: documents/notes/a.txt',
      'MCP read_text_file full path: /proj/documents/notes/a.txt',
      'Try MCP read_text_file with full path: /proj/notes/a.txt',
    ].join('\n'));
    const hints = buildPathHints('read docs/lore.md and lore.md and other/x.txt', '/proj/', project);
    expect(hints).toBe([
      'User path "docs/lore.md" → project file: assets/docs/lore.md',
      'MCP read_text_file full path: /proj/assets/docs/lore.md',
      'Try MCP read_text_file with full path: /proj/other/x.txt',
    ].join('\n'));
    // The library name maps into the library's folder; its on-disk path is kept, not nested again.
    expect(buildPathHints('read Documents/quest.txt and documents/Documents/plan.md', '/proj', null)).toBe([
      'User path "Documents/quest.txt" is the Documents library — on disk: documents/Documents/quest.txt',
      'MCP read_text_file full path: /proj/documents/Documents/quest.txt',
      'User path "documents/Documents/plan.md" is the Documents library — on disk: documents/Documents/plan.md',
      'MCP read_text_file full path: /proj/documents/Documents/plan.md',
    ].join('\n'));
    expect(appendPathHints('req', '/proj', null)).toBe('req');
    expect(appendPathHints('read Documents/quest.txt', '/proj', null)).toBe([
      'read Documents/quest.txt',
      '',
      '=== Path hints for MCP filesystem tools ===',
      'User path "Documents/quest.txt" is the Documents library — on disk: documents/Documents/quest.txt',
      'MCP read_text_file full path: /proj/documents/Documents/quest.txt',
      'Use read_text_file with the full path above (call list_allowed_directories first if needed).',
    ].join('\n'));
    expect(appendPathHints('read Documents/quest.txt', '/proj', null, null, '')).toBe('read Documents/quest.txt');
    expect(buildFlowBuildToolsSection('req', [])).toBe('');
    expect(buildChatToolsSection('sys', [])).toBe('sys');
  });
});

describe('collectMcpTools', () => {
  it('keeps allow-listed tools in listing order, lists with the roots and fails with a listing failure', async () => {
    const seen: string[][] = [];
    const deps = scripted([]).deps;
    deps.listTools = async (s) => { seen.push(s.args); return SUM_TOOLS; };
    const fsServer = server({ id: 'fs', args: ['-y', 'server-filesystem'], filesystemRoots: ['/r'], toolAllowlist: ['echo'] });
    const bindings = await collectMcpTools([server(), fsServer], deps);
    expect(bindings.map((b) => b.namespacedName)).toEqual(['mcp__mcp_1__get-sum', 'mcp__mcp_1__echo', 'mcp__fs__echo']);
    expect(bindings[2].invokeProfile.args).toEqual(['-y', 'server-filesystem', '/r']);
    expect(seen[1]).toEqual(['-y', 'server-filesystem', '/r']);
    deps.listTools = async () => { throw 'Failed to spawn MCP server (x)'; };
    await expect(collectMcpTools([server()], deps)).rejects.toBe('Failed to spawn MCP server (x)');
  });
});

describe('the loop against the fake provider', () => {
  let fake: FakeAiProvider;
  beforeAll(async () => {
    fake = await startFakeAiProvider();
    overrideAiProviderHosts({ openai: fake.base('openai'), anthropic: fake.base('anthropic'), gemini: fake.base('gemini') });
  });
  afterAll(async () => { overrideAiProviderHosts(null); await fake.close(); });
  beforeEach(() => fake.reset());

  it.each(['openai', 'anthropic', 'gemini'])('%s: a forced first round, the result in the next request, the final text', async (kind) => {
    fake.script(kind, { toolCalls: [{ id: 'call-1', name: 'mcp__mcp_1__get-sum', arguments: { a: 2, b: 3 } }] }, { text: 'The sum is 5.' });
    const deps: ToolCallingDeps = { ...scripted([], undefined, { 'get-sum': '5' }).deps, requestToolTurn };
    const config = { provider: kind, model: kind === 'gemini' ? 'gemini-2.5-flash' : 'fake-model', apiKey: 'k' };
    const answer = await chatWithTools(config, 'sys', user('Use get-sum to add 2 and 3'), [server()], callbacks().cb, deps);
    expect(answer).toBe('The sum is 5.');
    expect(fake.log).toHaveLength(2);
    const [first, second] = fake.log.map((e) => JSON.stringify(e.body));
    expect(first).toMatch(/mcp__mcp_1__get-sum/);
    expect(first).toMatch(kind === 'openai' ? /"tool_choice":\{"type":"function"/ : kind === 'anthropic' ? /"tool_choice":\{"type":"tool"/ : /"allowedFunctionNames"/);
    expect(second).toMatch(kind === 'gemini' ? /"functionResponse"/ : kind === 'anthropic' ? /"tool_result"/ : /"role":"tool"/);
    expect(second).toContain('5');
  });
});
