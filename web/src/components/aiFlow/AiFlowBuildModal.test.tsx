// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import '@/i18n';
import type { FlowGraph, Project } from '@/lib/model/types';
import { AiServiceError } from '@/lib/ai/gateway';
import { edge, flow, node, project } from '@/lib/simulation/__fixtures__/flows';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';
import { resetSettingsStoreForTests, useSettingsStore } from '@/stores/settingsStore';
import { AiFlowBuildModal } from './AiFlowBuildModal';
import { overrideAiFlowServices } from './aiFlowRuntime';
import type { AiFlowPlanResultView, AiFlowServices } from './aiFlowServices';

const root = flow([node('r', 'hub', { label: 'Root' })], [], 'root');
const inner: FlowGraph = {
  ...flow(
    [node('a', 'dialogue', { label: 'Answer given' }), node('b', 'dialogue', { label: 'About those matches' }, 300), node('c', 'hub', { label: '  ' }, 600)],
    [edge('a', 'b')],
    'inner',
  ),
  parentFlowId: 'root',
};
const other: FlowGraph = { ...flow([node('o', 'hub', { label: 'Elsewhere' })], [], 'other'), parentFlowId: 'root' };

const plan = (label = 'Guard'): AiFlowPlanResultView => ({
  nodes: [
    { ref: 'a', kind: 'condition', label, detail: 'Economy.gold >= 10' },
    { ref: 's1', kind: 'dialogue', label: 'Scene', detail: '2 lines', nestedLines: [{ kind: 'dialogue', label: 'Pip', detail: 'Hello there' }] },
  ],
  edges: [{ from: 'About those matches', to: label, handle: 'out' }, { from: label, to: 'Scene', handle: 'true', label: 'Pays' }],
  warnings: [{ kind: 'auto_anchored_pinned_card', severity: 'info', message: 'anchored', params: { label: 'About those matches' } }],
  resourceCreates: [{ kind: 'variable', label: 'Economy.gold', detail: 'number' }],
  validated: { flowId: 'inner', nodes: [], edges: [], warnings: [] },
  structureIssues: [],
  simulationIssues: [{ kind: 'dead_end', severity: 'warning', message: 'A dead end.' }],
});

interface Deferred<T> { promise: Promise<T>; resolve(v: T): void; reject(e: unknown): void }
const deferred = <T,>(): Deferred<T> => {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
};

let runs: { kind: 'build' | 'branch'; args: unknown[]; answer: Deferred<AiFlowPlanResultView> }[];
let applied: { validated: unknown; insert: unknown }[];
let restore: () => void;

function setup(p: Project = project([root, inner, other]), flowId = 'inner') {
  useProjectStore.setState({ currentProject: p, currentFlowId: flowId, projectPath: null });
  return render(<AiFlowBuildModal />);
}
const win = () => screen.getByTestId('aiflow-window');
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const textarea = () => screen.getByRole('textbox') as HTMLTextAreaElement;
const settle = () => act(async () => {
  await Promise.resolve();
  await Promise.resolve();
});

beforeEach(() => {
  resetSettingsStoreForTests();
  useSettingsStore.setState((s) => ({
    settings: { ...s.settings, ai: { ...s.settings.ai, cloudProfiles: [{ id: 'p', provider: 'openai', label: '', apiKey: 'sk-1', defaultModel: 'gpt-4o-mini' }] } },
  }));
  useUiStore.setState({ aiFlowBuildModal: null, aiChatContextNodeIds: [] });
  runs = [];
  applied = [];
  const services: Partial<AiFlowServices> = {
    requestBuild: (...args) => {
      const answer = deferred<AiFlowPlanResultView>();
      runs.push({ kind: 'build', args, answer });
      return answer.promise;
    },
    requestBranch: (...args) => {
      const answer = deferred<AiFlowPlanResultView>();
      runs.push({ kind: 'branch', args, answer });
      return answer.promise;
    },
    withTimeout: (run) => run,
    apply: (validated, insert) => void applied.push({ validated, insert }),
  };
  restore = overrideAiFlowServices(services);
});
afterEach(() => {
  cleanup();
  restore();
  useUiStore.setState({ aiFlowBuildModal: null, aiChatContextNodeIds: [] });
  useProjectStore.setState({ currentProject: null, currentFlowId: null });
  localStorage.clear();
});

describe('AI build window', () => {
  it('anchors pinned cards of this flow only, generates from the text and reviews the plan; Apply inserts it once and closes', async () => {
    useUiStore.setState({ aiChatContextNodeIds: ['o', 'b'] });
    useUiStore.getState().openAiFlowBuildModal();
    setup();
    expect(screen.getByText('Build flow with AI')).toBeTruthy();
    const anchored = screen.getByTestId('aiflow-anchored');
    expect(anchored.textContent).toContain('Anchored to (new cards will connect here)');
    expect(anchored.textContent).toContain('About those matches');
    expect(anchored.textContent).not.toContain('Elsewhere');
    const generate = button('Generate plan');
    expect(generate.disabled).toBe(true);
    fireEvent.change(textarea(), { target: { value: '   ' } });
    expect(generate.disabled).toBe(true);
    fireEvent.change(textarea(), { target: { value: '  A guard asks for gold  ' } });
    fireEvent.click(generate);
    expect(runs).toHaveLength(1);
    // Every pinned card reaches the request in pin order, the one of another flow too.
    expect(runs[0].args.slice(2, 5)).toEqual(['inner', ['o', 'b'], 'A guard asks for gold']);
    expect(runs[0].args[5]).toMatchObject({ allowCreateResources: false, smartCardLayout: true });
    expect(button('Working…').disabled).toBe(true);
    expect(textarea().disabled).toBe(true);
    runs[0].answer.resolve(plan());
    await settle();
    expect(win().dataset.step).toBe('preview');
    expect(screen.getByText('Review AI flow plan')).toBeTruthy();
    expect(screen.getByTestId('aiflow-request').textContent).toContain('A guard asks for gold');
    expect(screen.getByTestId('aiflow-summary').textContent).toBe('2 new cards will be added.');
    expect(screen.getByTestId('aiflow-resources').textContent).toContain('Economy.gold — variable (number)');
    expect(screen.getByTestId('aiflow-cards').textContent).toContain('Economy.gold >= 10');
    expect(screen.getByTestId('aiflow-nested').textContent).toContain('Conversation on nested canvas');
    expect(screen.getByTestId('aiflow-nested').textContent).toContain('Hello there');
    const connections = screen.getByTestId('aiflow-connections').textContent;
    expect(connections).toContain('About those matches → Guard (out)');
    expect(connections).toContain('Guard → Scene (true) — Pays');
    expect(screen.getByTestId('aiflow-warnings').textContent).toContain('Warnings');
    expect(screen.getByTestId('aiflow-structure').textContent).toContain('No new issues introduced by this plan.');
    expect(screen.getByTestId('aiflow-simulation').textContent).toContain('Simulation checks');
    fireEvent.click(button('Apply to canvas'));
    expect(applied).toEqual([{ validated: plan().validated, insert: undefined }]);
    expect(useUiStore.getState().aiFlowBuildModal).toBeNull();
  });

  it('toggling creation at the review shows the hint; Regenerate runs again from the submitted text and keeps the plan on failure', async () => {
    useUiStore.getState().openAiFlowBuildModal({ initialPrompt: 'Gold gate' });
    setup();
    fireEvent.click(button('Generate plan'));
    runs[0].answer.resolve(plan());
    await settle();
    expect(screen.queryByTestId('aiflow-regenerate-hint')).toBeNull();
    fireEvent.click(screen.getByRole('checkbox'));
    expect(screen.getByTestId('aiflow-regenerate-hint').textContent).toBe('Resource creation setting changed — regenerate to update the plan.');
    fireEvent.click(button('Regenerate plan'));
    expect(runs[1].args[4]).toBe('Gold gate');
    expect(runs[1].args[5]).toMatchObject({ allowCreateResources: true });
    runs[1].answer.reject(new AiServiceError('AI_INVALID_JSON'));
    await settle();
    expect(screen.getByTestId('aiflow-error').textContent).toBe('Could not parse the model response as JSON.');
    expect(screen.getByTestId('aiflow-summary')).toBeTruthy();
    // Edit request goes back with the text kept.
    fireEvent.click(button('Edit request'));
    expect(win().dataset.step).toBe('prompt');
    expect(textarea().value).toBe('Gold gate');
  });

  it.each([
    ['a coded error', new AiServiceError('AI_TIMEOUT'), 'AI flow build timed out after 3 minutes. Try a smaller request or disable MCP context.'],
    ['a missing file with its path', new AiServiceError('MCP_FILE_NOT_FOUND', 'documents/quest.txt'), 'File not found: documents/quest.txt. Create it under an allowed MCP folder or fix the path.'],
    ['a code without text', new AiServiceError('AI_ODD', 'Odd thing'), 'Odd thing'],
    ['anything else', new TypeError('boom'), 'Unexpected AI error.'],
  ])('%s shows its line and keeps the prompt step', async (_name, err, text) => {
    useUiStore.getState().openAiFlowBuildModal({ initialPrompt: 'x' });
    setup();
    fireEvent.click(button('Generate plan'));
    runs[0].answer.reject(err);
    await settle();
    expect(screen.getByTestId('aiflow-error').textContent).toBe(text);
    expect(win().dataset.step).toBe('prompt');
    expect(button('Generate plan').disabled).toBe(false);
  });

  it('a run lands only in the opening that started it, after a close and reopen too', async () => {
    useUiStore.getState().openAiFlowBuildModal({ initialPrompt: 'first' });
    setup();
    fireEvent.click(button('Generate plan'));
    act(() => useUiStore.getState().closeAiFlowBuildModal());
    act(() => useUiStore.getState().openAiFlowBuildModal({ initialPrompt: 'second' }));
    expect(textarea().value).toBe('second');
    expect(button('Generate plan').disabled).toBe(false);
    runs[0].answer.resolve(plan());
    await settle();
    expect(win().dataset.step).toBe('prompt');
    fireEvent.click(button('Generate plan'));
    act(() => useUiStore.getState().closeAiFlowBuildModal());
    act(() => useUiStore.getState().openAiFlowBuildModal());
    runs[1].answer.reject(new AiServiceError('AI_REQUEST_FAILED'));
    await settle();
    expect(screen.queryByTestId('aiflow-error')).toBeNull();
    expect(textarea().disabled).toBe(false);
  });

  it('when the open flow changes under the window (an undo), it closes and Apply never reaches another flow', async () => {
    useUiStore.getState().openAiFlowBuildModal({ initialPrompt: 'x' });
    setup();
    fireEvent.click(button('Generate plan'));
    runs[0].answer.resolve(plan());
    await settle();
    act(() => useProjectStore.setState({ currentFlowId: 'other' }));
    expect(useUiStore.getState().aiFlowBuildModal).toBeNull();
    expect(screen.queryByTestId('aiflow-window')).toBeNull();
    expect(applied).toEqual([]);
  });

  it('unpinning a card removes it from the anchors', () => {
    useUiStore.setState({ aiChatContextNodeIds: ['b'] });
    useUiStore.getState().openAiFlowBuildModal();
    setup();
    fireEvent.click(button('Remove anchor'));
    expect(useUiStore.getState().aiChatContextNodeIds).toEqual([]);
    expect(screen.queryByTestId('aiflow-anchored')).toBeNull();
  });

  it('without a model configuration Generate stays disabled', () => {
    resetSettingsStoreForTests();
    useUiStore.getState().openAiFlowBuildModal({ initialPrompt: 'x' });
    setup();
    expect(button('Generate plan').disabled).toBe(true);
  });

  it('opens on the review when a preview is handed over', () => {
    useUiStore.getState().openAiFlowBuildModal({ preview: plan('Handed'), initialPrompt: 'Given' });
    setup();
    expect(win().dataset.step).toBe('preview');
    expect(screen.getByTestId('aiflow-request').textContent).toContain('Given');
    expect(screen.getByTestId('aiflow-cards').textContent).toContain('Handed');
  });

  it('names a scene\'s exit by its pin, once, and counts one card in the singular', () => {
    const one: AiFlowPlanResultView = {
      ...plan(),
      nodes: [{ ref: 's', kind: 'dialogue', label: 'Haggle', detail: '' }],
      edges: [{ from: 'Haggle', to: 'Has gold?', handle: 'Has gold?' }, { from: 'Haggle', to: 'Leave', handle: 'Walk away', label: 'Walk away' }, { from: 'Haggle', to: 'Shop', handle: 'Browse' }],
    };
    useUiStore.getState().openAiFlowBuildModal({ preview: one, initialPrompt: 'Given' });
    setup();
    expect(screen.getByTestId('aiflow-summary').textContent).toBe('1 new card will be added.');
    const rows = [...screen.getByTestId('aiflow-connections').querySelectorAll('li')].map((li) => li.textContent);
    expect(rows).toEqual(['Haggle → Has gold?', 'Haggle → Leave — Walk away', 'Haggle → Shop (Browse)']);
  });
});

describe('AI branch window', () => {
  it('shows the endpoints with the direct-connection note; Swap keeps the text and the note follows the direction', () => {
    useUiStore.getState().openAiFlowBranchModal('a', 'b');
    setup();
    expect(screen.getByText('Generate branch between cards')).toBeTruthy();
    expect(screen.getByTestId('aiflow-source').textContent).toBe('Source: Answer given');
    expect(screen.getByTestId('aiflow-target').textContent).toBe('Target: About those matches');
    expect(screen.getByTestId('aiflow-direct-note').textContent).toMatch(/^These cards are directly connected today — /);
    fireEvent.change(textarea(), { target: { value: 'pay or sneak' } });
    fireEvent.click(button('Swap'));
    expect(useUiStore.getState().aiFlowBuildModal).toMatchObject({ mode: 'branch', branchSourceId: 'b', branchTargetId: 'a' });
    expect(screen.getByTestId('aiflow-source').textContent).toBe('Source: About those matches');
    expect(textarea().value).toBe('pay or sneak');
    expect(screen.queryByTestId('aiflow-direct-note')).toBeNull();
  });

  it('a blank request generates, the review shows the default request with Regenerate disabled; Apply removes the direct connection', async () => {
    useUiStore.getState().openAiFlowBranchModal('a', 'b');
    setup();
    const generate = button('Generate branch');
    expect(generate.disabled).toBe(false);
    fireEvent.click(generate);
    expect(runs[0].kind).toBe('branch');
    expect(runs[0].args.slice(2, 6)).toEqual(['inner', 'a', 'b', null]);
    runs[0].answer.resolve(plan());
    await settle();
    expect(screen.getByText('Review AI branch plan')).toBeTruthy();
    expect(screen.getByTestId('aiflow-request').textContent).toContain('Create logical transition path(s) between the selected cards.');
    expect(screen.getByTestId('aiflow-summary').textContent).toBe('2 new cards will be placed between the selected cards.');
    expect(button('Regenerate plan').disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Swap' })).toBeNull();
    fireEvent.click(button('Apply to canvas'));
    expect(applied[0].insert).toEqual({ removeDirectEdgeBetween: { sourceId: 'a', targetId: 'b' } });
  });

  it('a card without a label is named by its kind', () => {
    useUiStore.getState().openAiFlowBranchModal('b', 'c');
    setup();
    expect(screen.getByTestId('aiflow-target').textContent).toBe('Target: Hub / Jump');
  });
});

describe('MCP in the window', () => {
  it('names the linked servers, shows tool progress and asks for approval', async () => {
    useSettingsStore.setState((s) => ({
      settings: {
        ...s.settings,
        ai: {
          ...s.settings.ai,
          mcpServers: [{ id: 'fs', label: 'Files', enabled: true, transport: 'stdio', command: 'x', args: [], envKeyNames: [], approvalMode: 'prompt' }],
        },
      },
    }));
    useUiStore.getState().openAiFlowBuildModal({ initialPrompt: 'read @Documents/quest.txt' });
    setup();
    expect(screen.getByTestId('aiflow-mcp').textContent).toBe('MCP: 1 server active for flow build');
    fireEvent.click(button('Generate plan'));
    const callbacks = (runs[0].args[5] as { mcpCallbacks: import('@/lib/ai/toolCalling').ToolLoopCallbacks }).mcpCallbacks;
    act(() => callbacks.onToolsRegistered?.({ toolNames: ['a', 'b', 'c', 'd', 'e'] }));
    expect(screen.getByTestId('aiflow-mcp-status').textContent).toBe('MCP tools ready (5): a, b, c, d');
    act(() => callbacks.onToolStart?.({ serverLabel: 'Files', toolName: 'read_file' }));
    expect(screen.getByTestId('aiflow-mcp-status').textContent).toBe('Running read_file on Files…');
    let answer: Promise<string> | undefined;
    act(() => {
      answer = callbacks.requestToolApproval({ serverId: 'fs', serverLabel: 'Files', toolName: 'read_file', arguments: { path: 'q' } });
    });
    fireEvent.click(screen.getByRole('button', { name: 'Allow once' }));
    await expect(answer).resolves.toBe('allow');
    runs[0].answer.reject(new AiServiceError('MCP_NO_TOOLS'));
    await settle();
    expect(screen.queryByTestId('aiflow-mcp-status')).toBeNull();
  });
});

