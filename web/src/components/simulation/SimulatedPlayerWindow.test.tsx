// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import '@/i18n';
import type { FlowGraph, Project } from '@/lib/model/types';
import { edge, flow, node, project } from '@/lib/simulation/__fixtures__/flows';
import { startSimulationRun, type SimulationRun } from '@/lib/simulation';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';
import { resetSettingsStoreForTests, useSettingsStore } from '@/stores/settingsStore';
import { SimulatedPlayerWindow } from './SimulatedPlayerWindow';
import { RunPanel } from './RunPanel';

function show(p: Project, f: FlowGraph) {
  useProjectStore.setState({ currentProject: p, currentFlowId: f.id });
  useUiStore.setState({ simulatedPlayerModalOpen: true, selectedFlowNodeIds: [], selectedFlowNodeId: null, focusFlowNodeId: null });
  return render(<SimulatedPlayerWindow />);
}

beforeEach(() => {
  useUiStore.setState({ simulatedPlayerModalOpen: false });
});
afterEach(() => {
  cleanup();
  useProjectStore.setState({ currentProject: null, currentFlowId: null });
});

describe('SimulatedPlayerWindow', () => {
  it('lists 10 of 12 paths, the first expanded, and counts the rest', () => {
    const ends = Array.from({ length: 12 }, (_, i) => node(`end${i}`, 'hub', { label: `End ${i}` }, 200, i * 10));
    const f = flow([node('start', 'dialogue', { content: 'Hi', label: 'Start' }), ...ends], ends.map((e) => edge('start', e.id, { label: `Go ${e.id}` })));
    show(project([f]), f);
    const paths = screen.getByTestId('sample-paths');
    const rows = within(paths).getAllByRole('button');
    expect(rows).toHaveLength(10);
    expect(rows.map((r) => r.getAttribute('aria-expanded'))).toEqual(['true', ...Array(9).fill('false')]);
    expect(paths.textContent).toContain('Start → End 0 (Go end0)');
    expect(within(paths).getByText('+2 more paths not shown')).toBeTruthy();
    fireEvent.click(rows[0]);
    expect(rows[0].getAttribute('aria-expanded')).toBe('false');
    expect(screen.getByTestId('simulation-issues').textContent).toContain('12 paths explored · 0 issues');
  });

  it('a flow without entry card: the no_start error, no current card, an open end', () => {
    const f = flow([node('n', 'note', { label: 'Idea' })]);
    show(project([f]), f);
    expect(screen.getByTestId('simulation-issues').textContent).toContain('No entry card found for simulation.');
    expect(screen.getByTestId('simulation-issues').textContent).toContain('0 paths explored');
    expect(screen.queryByTestId('sample-paths')).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'Interactive run' }));
    expect(screen.getByTestId('run-current').textContent).toContain('No current card.');
    expect(screen.getByTestId('run-end').textContent).toBe('End of run (open).');
    expect(screen.getByTestId('run-path').textContent).toBe('No current card.');
    expect(useUiStore.getState().selectedFlowNodeIds).toEqual([]);
  });

  it('the interactive tab selects and focuses the current card; choosing and Back move it', () => {
    const f = flow([node('a', 'dialogue', { content: 'x', label: 'A' }), node('b', 'hub', { label: 'B' }, 100)], [edge('a', 'b', { id: 'ab', label: 'Onward' })]);
    show(project([f]), f);
    expect(useUiStore.getState().selectedFlowNodeIds).toEqual([]);
    fireEvent.click(screen.getByRole('tab', { name: 'Interactive run' }));
    expect(useUiStore.getState()).toMatchObject({ selectedFlowNodeIds: ['a'], focusFlowNodeId: 'a' });
    const back = screen.getByRole('button', { name: 'Back' }) as HTMLButtonElement;
    expect(back.disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(useUiStore.getState().selectedFlowNodeIds).toEqual(['b']);
    expect(screen.getByTestId('run-current').textContent).toContain('Hub / Jump · Onward');
    fireEvent.click(back);
    expect(useUiStore.getState().selectedFlowNodeIds).toEqual(['a']);
    expect(back.disabled).toBe(true);
  });

  it('an edit of the project restarts the run and empties the history', () => {
    const f = flow([node('a', 'dialogue', { content: 'x', label: 'A' }), node('b', 'hub', { label: 'B' }, 100)], [edge('a', 'b')]);
    const p = project([f]);
    show(p, f);
    fireEvent.click(screen.getByRole('tab', { name: 'Interactive run' }));
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(screen.getByTestId('run-path').textContent).toBe('A → B');
    const relabelled = { ...f, nodes: [{ ...f.nodes[0], data: { ...f.nodes[0].data, label: 'Alpha' } }, f.nodes[1]] };
    act(() => {
      useProjectStore.setState({ currentProject: { ...p, data: { ...p.data, flows: { [f.id]: relabelled } } } });
    });
    expect(screen.getByTestId('run-path').textContent).toBe('Alpha');
    expect((screen.getByRole('button', { name: 'Back' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('RunPanel option texts', () => {
  const f = flow(
    [node('d', 'dialogue', { content: 'x' }), node('c', 'condition', { condition: { variableId: null, ref: null, operator: '==', value: 1 } }), node('h', 'hub')],
    [],
  );
  const run = (options: SimulationRun['options']): SimulationRun => ({ ...startSimulationRun(project([f]), f), options });
  const opt = (label: string, sourceHandle: string, active = true) => ({ edgeId: `${label}-${sourceHandle}`, label, targetNodeId: 'h', sourceHandle, active });
  it.each([
    ['one option through right reads Next even with a label', [opt('Walk on', 'right')], ['Next']],
    ['one option through true reads its label', [opt('true', 'true')], ['true']],
    ['several: the active ones are marked', [opt('true', 'true', true), opt('false', 'false', false)], ['true (active)', 'false']],
  ])('%s', (_name, options, texts) => {
    render(<RunPanel run={run(options)} canGoBack={false} variables={[]} project={project([f])} onChoose={() => {}} onBack={() => {}} onReset={() => {}} />);
    expect(within(screen.getByTestId('run-options')).getAllByRole('button').map((b) => b.textContent)).toEqual(texts);
    expect(screen.getByTestId('run-state').textContent).toContain('No referenced variables on this canvas.');
  });
});

describe('AI summary', () => {
  const calls: { url: string; body: any; settle(status: number, body: string): void }[] = [];
  const f = flow([node('a', 'dialogue', { content: 'x', label: 'A' }), node('b', 'hub', { label: 'B' }, 100)], [edge('a', 'b')]);
  const other = { ...flow([node('o', 'hub', { label: 'O' })]), id: 'other' };
  const withKey = () =>
    useSettingsStore.setState((s) => ({
      settings: { ...s.settings, ai: { ...s.settings.ai, cloudProfiles: [{ id: 'p', provider: 'openai', label: '', apiKey: 'sk-1', defaultModel: 'gpt-4o-mini' }] } },
    }));
  const reply = (text: string) => JSON.stringify({ choices: [{ message: { content: text } }] });
  const button = () => screen.getByTestId('ai-summary') as HTMLButtonElement;

  beforeEach(() => {
    resetSettingsStoreForTests();
    calls.length = 0;
    vi.stubGlobal('fetch', (url: string, init: RequestInit) =>
      new Promise((resolve) =>
        calls.push({
          url,
          body: JSON.parse(String(init.body)),
          settle: (status, body) => resolve(new Response(body, { status })),
        }),
      ),
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  it('without a connection the button is disabled with the settings hint', () => {
    show(project([f]), f);
    expect(button().disabled).toBe(true);
    expect(button().title).toBe('Configure AI in Settings to generate a narrative report.');
  });

  it('asks the chat model, shows the report; a failure shows its body or its text in red and keeps the report', async () => {
    withKey();
    show(project([f]), f);
    fireEvent.click(button());
    expect(button().textContent).toBe('Working…');
    expect(button().disabled).toBe(true);
    expect(calls).toHaveLength(1);
    const [system, user] = calls[0].body.messages;
    expect(system.content.split('\n')).toHaveLength(6);
    expect(system.content.endsWith('Write the report body in Hungarian (magyar).')).toBe(true);
    expect(user.content.startsWith('Analyze this flow simulation and report logic and narrative issues:\n\nProject: ')).toBe(true);
    await act(async () => calls[0].settle(200, reply('- A leads to B.')));
    expect(screen.getByTestId('ai-report').textContent).toBe('AI report- A leads to B.');
    expect(button().textContent).toBe('AI summary');

    for (const [body, shown] of [
      ['{"error":{"message":"quota: exceeded."}}', '{"error":{"message":"quota: exceeded."}}'],
      ['', 'AI request failed.'],
    ]) {
      fireEvent.click(button());
      await act(async () => calls[calls.length - 1].settle(500, body));
      expect(screen.getByTestId('ai-error').textContent).toBe(shown);
      expect(screen.getByTestId('ai-report').textContent).toContain('- A leads to B.');
      expect(button().disabled).toBe(false);
    }
    // The interactive tab keeps the error line but not the report.
    fireEvent.click(screen.getByRole('tab', { name: 'Interactive run' }));
    expect(screen.queryByTestId('ai-report')).toBeNull();
    expect(screen.getByTestId('ai-error')).toBeTruthy();
  });

  it('an answer arriving after the flow changed, or after closing, is dropped', async () => {
    withKey();
    const p = project([f, other]);
    show(p, f);
    fireEvent.click(button());
    act(() => useProjectStore.setState({ currentFlowId: other.id }));
    act(() => useProjectStore.setState({ currentFlowId: f.id }));
    await act(async () => calls[0].settle(200, reply('late')));
    expect(screen.queryByTestId('ai-report')).toBeNull();
    expect(button().disabled).toBe(false);

    fireEvent.click(button());
    act(() => useUiStore.setState({ simulatedPlayerModalOpen: false }));
    act(() => useUiStore.setState({ simulatedPlayerModalOpen: true }));
    await act(async () => calls[1].settle(500, 'late failure'));
    expect(screen.queryByTestId('ai-report')).toBeNull();
    expect(screen.queryByTestId('ai-error')).toBeNull();
  });
});

describe('the simulated player names things as the writer sees them', () => {
  afterEach(async () => {
    const { changeLanguage } = await import('@/i18n');
    await changeLanguage('en');
  });

  /** A flow card with two output pins ("Escaped", and one without a label), each leading on, and a plain connection after. */
  function pinnedFlow() {
    const inner = flow([node('pin_escaped', 'outputPin', { label: 'Escaped' }), node('pin_blank', 'outputPin', { label: '  ' }, 0, 100)], [], 'flow_inner');
    const f = flow(
      [
        node('cellar', 'flow', { label: 'Cellar', childFlowId: 'flow_inner' }),
        node('yard', 'dialogue', { label: 'Yard', content: 'Fresh air.' }, 300),
        node('stairs', 'hub', { label: 'Stairs' }, 300, 200),
        node('door', 'hub', { label: '' }, 600),
      ],
      [
        edge('cellar', 'yard', { id: 'e1', sourceHandle: 'container-out:pin_escaped' }),
        edge('cellar', 'stairs', { id: 'e2', sourceHandle: 'container-out:pin_blank' }),
        edge('yard', 'door', { id: 'e3', sourceHandle: 'right' }),
      ],
    );
    return { p: project([f, inner]), f };
  }

  it('run buttons and path steps show a pin by its label, else "Next", never a handle id', () => {
    const { p, f } = pinnedFlow();
    show(p, f);
    const paths = screen.getByTestId('sample-paths');
    expect(paths.textContent).toContain('Cellar → Yard (Escaped) → Untitled (Next)');
    expect(paths.textContent).not.toContain('container-out');
    expect(screen.getByTestId('simulation-issues').textContent).toContain('2 paths explored');
    fireEvent.click(screen.getByRole('tab', { name: 'Interactive run' }));
    const options = within(screen.getByTestId('run-options')).getAllByRole('button').map((b) => b.textContent);
    expect(options.every((text) => !text?.includes('container-out'))).toBe(true);
    expect(options.map((text) => text?.replace(' (active)', ''))).toEqual(['Escaped', 'Next']);
    fireEvent.click(within(screen.getByTestId('run-options')).getAllByRole('button')[0]);
    expect(screen.getByTestId('run-current').textContent).toContain('Yard');
    expect(screen.getByTestId('run-current').textContent).toContain('· Escaped');
    expect(within(screen.getByTestId('run-options')).getByRole('button').textContent).toBe('Next');
  });

  it('counts in singular and plural, and structure findings name cards by label and kind name, in Hungarian too', async () => {
    const f = flow([node('a', 'dialogue', { label: 'Gate', content: '' })]);
    show(project([f]), f);
    const issues = screen.getByTestId('simulation-issues').textContent;
    expect(issues).toContain('1 path explored · 1 issue');
    const structure = screen.getByText(/Dialogue "Gate": empty content/);
    expect(structure.textContent).not.toContain('[a]');
    cleanup();

    const { changeLanguage } = await import('@/i18n');
    await act(async () => changeLanguage('hu'));
    const g = flow([node('a', 'dialogue', { label: 'Kapu', content: 'Hé!' }), node('b', 'hub', { label: '' }, 300)], [edge('a', 'b')]);
    show(project([g]), g);
    const text = document.body.textContent ?? '';
    expect(text).toContain('Feltételezett belépőkártya: „Kapu” (Párbeszéd)');
    expect(text).toContain('Üres felirat: [b] (Elosztó / ugrás)');
    expect(text).not.toMatch(/\((dialogue|hub)\)/);
  });
});
