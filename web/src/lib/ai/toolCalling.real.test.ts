/**
 * The tool-calling loop with real peers: the SDK test server over stdio
 * through the real MCP commands, and the fake model provider over loopback.
 */
import path from 'node:path';
import { afterAll, beforeAll, beforeEach, expect, it } from 'vitest';
import { startFakeAiProvider, type FakeAiProvider } from '../../../e2e/fakeAiProvider.mjs';
import { describeWithQmCmd } from '@/platform/testing/withQmCmd';
import { repositoryRoot } from '@/platform/testing/qmCmdBackend';
import type { McpServerSettings } from '@/lib/settings/types';
import { overrideAiProviderHosts } from './providerHosts';
import { chatWithTools, TOOL_DENIED, type ToolApprovalRequest } from './toolCalling';

const SERVER_SCRIPT = path.join(repositoryRoot(), 'tests/mcp/servers/tools_server.mjs');

/** The server's result as the next request carries it, in the dialect's shape. */
function toolResultOf(kind: string, body: any): unknown {
  if (kind === 'openai') return body.messages.find((m: { role: string }) => m.role === 'tool')?.content;
  if (kind === 'anthropic') {
    return body.messages.flatMap((m: { content: unknown }) => (Array.isArray(m.content) ? m.content : []))
      .find((b: { type: string }) => b.type === 'tool_result')?.content;
  }
  return body.contents.flatMap((c: { parts: unknown[] }) => c.parts)
    .find((p: { functionResponse?: unknown }) => p.functionResponse)?.functionResponse;
}

describeWithQmCmd('AI tool calling', () => {
  let fake: FakeAiProvider;
  beforeAll(async () => {
    fake = await startFakeAiProvider();
    overrideAiProviderHosts({ openai: fake.base('openai'), anthropic: fake.base('anthropic'), gemini: fake.base('gemini') });
  });
  afterAll(async () => { overrideAiProviderHosts(null); await fake.close(); });
  beforeEach(() => fake.reset());

  const server: McpServerSettings = {
    id: 'mcp_sums', label: 'Sums', enabled: true, transport: 'stdio', command: 'env',
    args: ['QM_TEST_GET_SUM=1', 'node', SERVER_SCRIPT, 'stdio'], envKeyNames: [], approvalMode: 'prompt',
  };

  it.each(['openai', 'anthropic', 'gemini'])('%s: "Use get-sum to add 2 and 3" runs the real tool after approval', async (kind) => {
    fake.script(kind,
      { toolCalls: [{ id: 'c1', name: 'mcp__mcp_sums__get-sum', arguments: { a: 2, b: 3 } }] },
      { text: 'It is 5.' });
    const asked: ToolApprovalRequest[] = [];
    const loaded: string[][] = [];
    const config = { provider: kind, model: kind === 'gemini' ? 'gemini-2.5-flash' : 'fake-model', apiKey: 'k' };
    const answer = await chatWithTools(config, 'sys', [{ role: 'user', content: 'Use get-sum to add 2 and 3' }], [server], {
      onToolsRegistered: ({ toolNames }) => loaded.push(toolNames),
      requestToolApproval: async (r) => { asked.push(r); return 'allow'; },
    });
    expect(answer).toBe('It is 5.');
    expect(loaded).toEqual([['add', 'echo', 'get-sum']]);
    expect(asked.map((a) => [a.toolName, a.arguments])).toEqual([['get-sum', { a: 2, b: 3 }]]);
    expect(fake.log[0].body.tool_choice ?? fake.log[0].body.toolConfig).toBeTruthy();
    expect(JSON.stringify(toolResultOf(kind, fake.log[1].body))).toContain('"5"');
  });

  it('a denied call reaches the model as a refusal and the server is not called', async () => {
    fake.script('openai',
      { toolCalls: [{ id: 'c1', name: 'mcp__mcp_sums__echo', arguments: { text: 'secret-free' } }] },
      { text: 'Understood.' });
    const answer = await chatWithTools({ provider: 'openai', model: 'fake-model', apiKey: 'k' }, 'sys',
      [{ role: 'user', content: 'say hi' }], [server], { requestToolApproval: async () => 'deny' });
    expect(answer).toBe('Understood.');
    expect(JSON.stringify(fake.log[1].body)).toContain(TOOL_DENIED);
  });
});
