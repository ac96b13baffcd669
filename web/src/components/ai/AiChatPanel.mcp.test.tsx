// @vitest-environment jsdom
/**
 * The chat panel with MCP servers linked to the chat: the send goes through
 * the tool loop (a stand-in here that drives the panel's callbacks), the
 * status line follows the loop, the approval dialog answers the loop and is
 * gone when the run ends; card help's question never uses tools.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import '@/i18n';
import { newProject } from '@/lib/model/defaults';
import { useProjectStore } from '@/stores/projectStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import type { McpServerSettings } from '@/lib/settings/types';
import type { ToolLoopCallbacks } from '@/lib/ai/toolCalling';

const loop = vi.hoisted(() => ({
  calls: [] as { servers: McpServerSettings[]; callbacks: ToolLoopCallbacks; messages: unknown[] }[],
  answers: [] as string[],
  chatReplies: 0,
  // A test that looks at the running tool holds it until it has looked.
  hold: false,
  finishTool: () => {},
}));

vi.mock('@/lib/ai/toolCalling', async (importOriginal) => {
  const real = await importOriginal<typeof import('@/lib/ai/toolCalling')>();
  return {
    ...real,
    chatWithTools: vi.fn(async (_config: unknown, _prompt: string, messages: unknown[], servers: McpServerSettings[], callbacks: ToolLoopCallbacks) => {
      loop.calls.push({ servers, callbacks, messages });
      callbacks.onToolsRegistered?.({ toolNames: ['get-sum', 'echo', 'add', 'big', 'slow'] });
      const answer = await callbacks.requestToolApproval({ serverId: 'mcp_a', serverLabel: 'Sums', toolName: 'get-sum', arguments: { a: 2, b: 3, apiKey: 'sk-live-9' } });
      loop.answers.push(answer);
      if (answer !== 'allow') return `denied: ${answer}`;
      callbacks.onToolStart?.({ serverLabel: 'Sums', toolName: 'get-sum' });
      if (loop.hold) await new Promise<void>((r) => (loop.finishTool = r));
      else await new Promise((r) => setTimeout(r, 30));
      callbacks.onToolEnd?.({ serverLabel: 'Sums', toolName: 'get-sum', ok: true });
      return 'It is 5.';
    }),
  };
});
vi.mock('@/lib/ai/gateway', async (importOriginal) => {
  const real = await importOriginal<typeof import('@/lib/ai/gateway')>();
  return { ...real, requestChatReply: vi.fn(async () => { loop.chatReplies += 1; return 'Plain answer.'; }) };
});

const { AiChatPanel } = await import('./AiChatPanel');

const server = (id: string, patch: Partial<McpServerSettings> = {}): McpServerSettings => ({
  id, label: id === 'mcp_a' ? 'Sums' : 'Other', enabled: true, transport: 'stdio', command: 'node', args: ['tools_server.mjs'],
  envKeyNames: [], approvalMode: 'prompt', ...patch,
});

function setup(mcpServers: McpServerSettings[], mcpServerIds?: string[]) {
  const s = useSettingsStore.getState();
  useSettingsStore.setState({
    settings: {
      ...s.settings,
      ai: {
        ...s.settings.ai,
        cloudProfiles: [{ id: 'p1', provider: 'openai', label: 'OpenAI', apiKey: 'key', defaultModel: 'gpt-4o-mini' }],
        localProfiles: [],
        mcpServers,
        features: { chat: { connection: { type: 'cloud', profileId: 'p1' }, model: 'gpt-4o-mini', ...(mcpServerIds ? { mcpServerIds } : {}) } },
        chatConnection: { type: 'cloud', profileId: 'p1' },
        chatModel: 'gpt-4o-mini',
      },
    },
  });
  useProjectStore.setState({ currentProject: newProject('Harbour'), currentFlowId: null });
  render(<><div data-testid="flow-canvas" /><AiChatPanel /></>);
  const bubble = screen.queryByTestId('ai-chat-bubble');
  if (bubble) fireEvent.click(bubble);
}

async function send(text: string) {
  fireEvent.change(screen.getByRole('textbox'), { target: { value: text } });
  await act(async () => { fireEvent.click(screen.getByRole('button', { name: 'Send' })); });
}

beforeEach(() => {
  localStorage.clear();
  loop.calls = [];
  loop.answers = [];
  loop.chatReplies = 0;
  loop.hold = false;
});
afterEach(cleanup);

describe('AI chat with linked MCP servers', () => {
  it('shows the count, the tools loaded, asks with masked arguments, then the running tool and the answer', async () => {
    setup([server('mcp_a'), server('mcp_b', { enabled: false })]);
    loop.hold = true;
    expect(screen.getByTestId('ai-chat-mcp').textContent).toBe('MCP: 1 server linked');
    await send('Use get-sum to add 2 and 3');
    expect(loop.calls.map((c) => c.servers.map((s) => s.id))).toEqual([['mcp_a']]);
    expect(screen.getByTestId('ai-chat-status').textContent).toBe('5 MCP tools loaded: get-sum, echo, add, big');
    expect(screen.getByText('Allow MCP tool call?')).toBeTruthy();
    expect(screen.getByTestId('tool-approval-tool').textContent).toBe('get-sum');
    expect(JSON.parse(screen.getByTestId('tool-approval-args').textContent ?? '')).toEqual({ a: 2, b: 3, apiKey: '••••••' });
    expect(document.body.textContent).not.toContain('sk-live-9');
    await act(async () => { fireEvent.click(screen.getByRole('button', { name: 'Allow once' })); });
    expect(screen.queryByText('Allow MCP tool call?')).toBeNull();
    expect(screen.getByTestId('ai-chat-status').textContent).toBe('Running get-sum on Sums…');
    await act(async () => loop.finishTool());
    await screen.findByText('It is 5.');
    expect(loop.answers).toEqual(['allow']);
    expect(screen.queryByTestId('ai-chat-status')).toBeNull();
    expect(loop.chatReplies).toBe(0);
  });

  it.each([
    ['Deny', () => fireEvent.click(screen.getByRole('button', { name: 'Deny' }))],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
  ])('%s answers the loop with a denial', async (_name, close) => {
    setup([server('mcp_a')]);
    await send('Use get-sum to add 2 and 3');
    await act(async () => { close(); });
    await screen.findByText('denied: deny');
    expect(screen.queryByText('Allow MCP tool call?')).toBeNull();
  });

  it('closing the panel while asked denies the waiting call', async () => {
    setup([server('mcp_a')]);
    await send('Use get-sum to add 2 and 3');
    expect(screen.getByText('Allow MCP tool call?')).toBeTruthy();
    await act(async () => { useProjectStore.setState({ currentProject: null }); });
    await act(async () => { await new Promise((r) => setTimeout(r, 0)); });
    expect(loop.answers).toEqual(['deny']);
  });

  it('links only the listed servers; without linked servers the plain reply is used', async () => {
    setup([server('mcp_a'), server('mcp_b')], ['mcp_b']);
    expect(screen.getByTestId('ai-chat-mcp').textContent).toBe('MCP: 1 server linked');
    cleanup();
    setup([server('mcp_a', { enabled: false })]);
    expect(screen.queryByTestId('ai-chat-mcp')).toBeNull();
    await send('hello');
    await screen.findByText('Plain answer.');
    expect(loop.calls).toHaveLength(0);
  });

  it("card help's question uses no tools even with servers linked", async () => {
    setup([server('mcp_a')]);
    await act(async () => {
      useUiStore.setState({ aiChatQuery: { message: 'Explain this "Hub" card', contextNodeIds: [], contextKinds: ['hub'], id: 1 } });
    });
    await screen.findByText('Plain answer.');
    expect(loop.calls).toHaveLength(0);
  });

  it.each([
    ['build a flow with cards', 'To place cards on the canvas'],
    ['olvasd el a notes/plan.md fájlt', 'File reading needs a Filesystem MCP server'],
    ['how is the pacing?', null],
  ])('the input hint for "%s"', (text, hint) => {
    setup([server('mcp_a')]);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: text } });
    const shown = screen.queryByTestId('ai-chat-hint')?.textContent ?? null;
    if (hint === null) expect(shown).toBeNull();
    else expect(shown).toContain(hint);
  });

  it('a linked filesystem server answers the file hint', () => {
    setup([server('mcp_fs', { args: ['-y', '@modelcontextprotocol/server-filesystem'] })]);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'read notes/plan.md' } });
    expect(screen.queryByTestId('ai-chat-hint')).toBeNull();
  });
});
