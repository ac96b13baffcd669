// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import '@/i18n';
import type { FlowEdge, FlowNode, FlowNodeKind } from '@/lib/model/types';
import { openFreshProject, project, store } from '@/stores/testing/storeHarness';
import { useProjectStore } from '@/stores/projectStore';
import { SketchPicker } from '../pickers/SketchPicker';
import { EdgeChoiceInspector } from './EdgeChoiceInspector';
import { InventoryEditor, PuzzleEditor, TimerEditor } from './GameDataEditors';
import { InstructionEditor, NodeConditionEditor } from './StateRefEditors';

const flow = () => project().data.flows[store().currentFlowId!];
const cardData = (id: string) => flow().nodes.find((n) => n.id === id)!.data;
const edgeOf = (id: string) => flow().edges.find((e) => e.id === id)!;
function add(id: string, kind: FlowNodeKind, data: Record<string, unknown> = {}, x = 0): FlowNode {
  const card: FlowNode = { id, kind, position: { x, y: 0 }, data: { label: id, ...data } };
  store().addFlowNode(card);
  return card;
}
const connect = (edge: FlowEdge) => store().connectFlowEdge(edge);

beforeEach(async () => {
  await openFreshProject();
});
afterEach(() => cleanup());

describe('SketchPicker', () => {
  it.each([
    ['a linked sketch that exists: open and unlink', 'sk_b', true, ['Open sketch', 'Remove the link']],
    ['a deleted sketch: only "Remove the link"', 'sk_gone', false, ['Remove the link']],
    ['no link: neither', null, true, []],
  ])('%s', (_name, selected, exists, footer) => {
    const sketches = {
      sk_b: { id: 'sk_b', name: 'beta', layers: [], elements: [{}] },
      sk_a: { id: 'sk_a', name: 'Alpha', layers: [], elements: [{}, {}] },
    };
    act(() => {
      const p = project();
      useProjectStore.setState({ currentProject: { ...p, data: { ...p.data, sketches: sketches as never } } });
    });
    render(<SketchPicker selectedSketchId={selected} selectedSketchExists={exists} onSelect={() => {}} onClear={() => {}} onOpen={() => {}} onClose={() => {}} />);
    const names = Array.from(document.querySelectorAll('.qm-sketch-picker-item')).map((b) => b.textContent);
    expect(names).toEqual(['Alpha2 elements', 'beta1 element']);
    const buttons = Array.from(document.querySelectorAll('.qm-sketch-picker-footer button')).map((b) => b.textContent);
    expect(buttons).toEqual(footer);
  });
});

describe('EdgeChoiceInspector', () => {
  beforeEach(() => {
    add('a', 'dialogue');
    add('b', 'hub', {}, 400);
    connect({ id: 'e1', source: 'a', target: 'b', label: 'Go' });
  });

  it('a connection without a mode reads "Hide when not met"; removing the requirement keeps the chosen mode', () => {
    render(<EdgeChoiceInspector edgeId="e1" />);
    fireEvent.click(screen.getByText('+ Add requirement'));
    expect(edgeOf('e1').condition).toEqual({ variableId: null, ref: null, operator: '==', value: '' });
    const mode = screen.getByRole('combobox', { name: 'Requirement' }) as HTMLSelectElement;
    expect(mode.value).toBe('hidden');
    expect(mode.selectedOptions[0].textContent).toBe('Hide when not met');
    fireEvent.change(mode, { target: { value: 'disabled' } });
    fireEvent.click(screen.getByRole('button', { name: 'Remove requirement' }));
    expect(edgeOf('e1').condition).toBeUndefined();
    expect(edgeOf('e1').visibilityMode).toBe('disabled');
    fireEvent.click(screen.getByText('+ Add requirement'));
    expect((screen.getByRole('combobox', { name: 'Requirement' }) as HTMLSelectElement).value).toBe('disabled');
  });

  it('adds and removes an effect; a missing voice asset still offers to clear it', () => {
    render(<EdgeChoiceInspector edgeId="e1" />);
    fireEvent.click(screen.getByText('+ Add effect'));
    expect(edgeOf('e1').instruction).toEqual({ variableId: null, ref: null, operation: 'set', value: '' });
    fireEvent.click(screen.getByRole('button', { name: 'Remove effect' }));
    expect(edgeOf('e1').instruction).toBeUndefined();
    act(() => store().updateFlowEdgeVoiceAsset('e1', 'asset_gone'));
    expect(screen.getByText('Select voice line…')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear voice line' }));
    expect(edgeOf('e1').voiceAssetId).toBeUndefined();
  });

  it('renders nothing for a connection that is not in the open flow', () => {
    const { container } = render(<EdgeChoiceInspector edgeId="nope" />);
    expect(container.innerHTML).toBe('');
  });
});

describe('state editors on cards', () => {
  it("a condition on a task's derived variable shows the task and its states", () => {
    add('quest', 'task', { label: 'Find the key' });
    const derived = project().data.variables.find((v) => v.source?.kind === 'task_link')!;
    add('if', 'condition', { condition: { variableId: derived.id, ref: null, operator: '==', value: 'active' } });
    render(<NodeConditionEditor cardId="if" />);
    const source = screen.getByRole('combobox', { name: 'Select condition…' }) as HTMLSelectElement;
    expect(source.value).toBe('task:quest');
    expect(Array.from(source.options).map((o) => o.textContent)).toEqual(['Select condition…', 'Find the key']);
    fireEvent.pointerEnter(source);
    expect(source.value).toBe('task:quest');
    expect(source.selectedOptions[0].textContent).toBe('Find the key');
    expect(source.options.length).toBeGreaterThan(2);
    const states = screen.getByRole('combobox', { name: 'Tasks' }) as HTMLSelectElement;
    expect(Array.from(states.options).map((o) => o.textContent)).toEqual(['Not started', 'Active', 'Completed', 'Failed']);
  });

  it('instruction: a boolean shows "Set to"; an inventory-linked variable is marked read-only and cannot be picked', () => {
    const flag = store().createVariable('Door open', 'boolean');
    const gold = store().createVariable('Gold', 'integer');
    store().updateVariableSource(gold, { kind: 'inventory_link', entityId: null });
    const changes: unknown[] = [];
    const { rerender } = render(<InstructionEditor value={undefined} onChange={(v) => changes.push(v)} />);
    const source = screen.getByRole('combobox', { name: 'What to change…' }) as HTMLSelectElement;
    fireEvent.focus(source);
    const goldOption = Array.from(source.options).find((o) => o.value === gold)!;
    expect(goldOption.textContent).toMatch(/\(integer\) - inventory link \(read-only\)$/);
    fireEvent.change(source, { target: { value: gold } });
    expect(changes).toEqual([]);
    rerender(<InstructionEditor value={{ variableId: flag, ref: null, operation: 'set', value: false }} onChange={(v) => changes.push(v)} />);
    expect(screen.getByText('Set to')).toBeTruthy();
    rerender(<InstructionEditor value={{ variableId: gold, ref: null, operation: 'set', value: 0 }} onChange={(v) => changes.push(v)} />);
    expect(screen.getByText('Inventory-linked variables are read-only. Use Inventory cards to change item counts.')).toBeTruthy();
  });
});

describe('game data editors', () => {
  it('a clue added twice is stored once and its entry is disabled', () => {
    add('clue1', 'clue', { label: 'Footprints' });
    add('gate', 'puzzle');
    render(<PuzzleEditor cardId="gate" />);
    const adder = screen.getByRole('combobox', { name: 'Required clues / items' }) as HTMLSelectElement;
    fireEvent.mouseDown(adder);
    fireEvent.change(adder, { target: { value: 'clue:clue1' } });
    fireEvent.change(adder, { target: { value: 'clue:clue1' } });
    expect(cardData('gate').puzzle?.requirements).toEqual([{ kind: 'clue', id: 'clue1' }]);
    expect((within(adder).getByRole('option', { name: 'Footprints' }) as HTMLOptionElement).disabled).toBe(true);
    expect(screen.getByText('Clues: Footprints')).toBeTruthy();
  });

  it('inventory: a quantity of 2.5 stays, 0 becomes 1', () => {
    add('inv', 'inventory', { inventory: { operation: 'give', entityId: null, quantity: 1 } });
    render(<InventoryEditor cardId="inv" />);
    const quantity = screen.getByRole('spinbutton');
    fireEvent.change(quantity, { target: { value: '2.5' } });
    expect(cardData('inv').inventory?.quantity).toBe(2.5);
    fireEvent.change(quantity, { target: { value: '0' } });
    expect(cardData('inv').inventory?.quantity).toBe(1);
    expect(screen.getByText('Select item…')).toBeTruthy();
  });

  it('timed choice: on stores 5; off stores 0 and drops the TIMEOUT connections; on again does not bring them back', () => {
    add('t', 'timer', { timer: { duration: 1, unit: 'seconds', timedChoiceSeconds: 0 } });
    add('x', 'hub', {}, 400);
    render(<TimerEditor cardId="t" />);
    const box = screen.getByRole('checkbox', { name: 'Timed choice (timeout branch)' });
    fireEvent.click(box);
    expect(cardData('t').timer?.timedChoiceSeconds).toBe(5);
    expect(screen.getByText('Choice limit (seconds)')).toBeTruthy();
    connect({ id: 'late', source: 't', target: 'x', sourceHandle: 'timeout' });
    connect({ id: 'normal', source: 't', target: 'x', sourceHandle: 'right' });
    fireEvent.click(box);
    expect(cardData('t').timer?.timedChoiceSeconds).toBe(0);
    expect(flow().edges.map((e) => e.id)).toEqual(['normal']);
    fireEvent.click(box);
    expect(flow().edges.map((e) => e.id)).toEqual(['normal']);
  });
});
