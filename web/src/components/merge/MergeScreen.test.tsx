// @vitest-environment jsdom
import '@/i18n';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { baseProject, card, side } from '@/lib/merge/__fixtures__/mergeProjects';
import { buildMergePlan, type MergeConflict, type MergePlan } from '@/lib/merge';
import type { Project } from '@/lib/model';
import { MergeScreen, type MergeScreenProps } from './MergeScreen';

afterEach(cleanup);

const base = baseProject();

function show(plan: MergePlan, extra: Partial<MergeScreenProps> = {}) {
  const props: MergeScreenProps = {
    plan,
    blobConflicts: [],
    blobResolutions: {},
    busy: false,
    onResolve: vi.fn(),
    onResolveBlob: vi.fn(),
    onApply: vi.fn(),
    onCancel: vi.fn(),
    ...extra,
  };
  const view = render(<MergeScreen {...props} />);
  return { props, view, rerender: (more: Partial<MergeScreenProps>) => view.rerender(<MergeScreen {...props} {...more} />) };
}

const withConflicts = (conflicts: MergeConflict[]): MergePlan => ({ ...buildMergePlan(base, base, base), conflicts });
const cardOf = (id: string) => document.querySelector(`[data-merge-conflict="${id}"]`) as HTMLElement;

describe('MergeScreen', () => {
  const twoClashes = () =>
    buildMergePlan(
      base,
      side(base, (p: Project) => {
        card(p, 'A').data.label = 'Main A';
        card(p, 'B').data.label = 'Main B';
      }),
      side(base, (p: Project) => {
        card(p, 'A').data.label = 'Draft A';
        card(p, 'B').data.label = 'Draft B';
      }),
    );

  it('counts conflicts and unpicked files, and applies only when none remain', () => {
    const plan = twoClashes();
    const blobs = [{ relativePath: 'assets/pics/map.png' }];
    const { props, rerender } = show(plan, { blobConflicts: blobs });
    expect(screen.getByText('0 changes merged automatically · 3 decisions remaining')).toBeTruthy();
    const apply = screen.getByRole('button', { name: 'Apply decisions' }) as HTMLButtonElement;
    expect(apply.disabled).toBe(true);
    const file = document.querySelector('[data-merge-blob="assets/pics/map.png"]') as HTMLElement;
    expect(within(file).getByText('map.png')).toBeTruthy();
    fireEvent.click(within(file).getByRole('button', { name: 'Main' }));
    expect(props.onResolveBlob).toHaveBeenCalledWith('assets/pics/map.png', 'main');
    rerender({ blobResolutions: { 'assets/pics/map.png': 'main' } });
    expect(screen.getByText('0 changes merged automatically · 2 decisions remaining')).toBeTruthy();
    expect(within(file).getByRole('button', { name: 'Main' }).getAttribute('aria-pressed')).toBe('true');
    rerender({ blobResolutions: { 'assets/pics/map.png': 'main' }, plan: { ...plan, conflicts: [] } });
    fireEvent.click(screen.getByRole('button', { name: 'Apply decisions' }));
    expect(props.onApply).toHaveBeenCalledTimes(1);
  });

  it('says one change and one decision in the singular', () => {
    const plan = buildMergePlan(
      base,
      side(base, (p: Project) => void (card(p, 'A').data.label = 'Main A')),
      side(base, (p: Project) => {
        card(p, 'A').data.label = 'Draft A';
        card(p, 'C').data.label = 'Draft C';
      }),
    );
    show(plan);
    expect(screen.getByText('1 change merged automatically · 1 decision remaining')).toBeTruthy();
  });

  it('names Main\'s new cards and the ones moved aside', () => {
    const plan = withConflicts([]);
    show({ ...plan, addedCards: [
      { flowId: 'f1', cardId: 'M', label: 'Cellar door', nudged: true },
      { flowId: 'f1', cardId: 'N', label: '', nudged: false },
    ] });
    expect([...document.querySelectorAll('[data-merge-added]')].map((p) => p.textContent)).toEqual([
      '2 new cards from Main: “Cellar door”, “Untitled card”.',
      'Moved aside so it does not cover another card: “Cellar door”.',
    ]);
  });

  it('shows a reorder by both sides as the three orders, by the cards\' names', () => {
    const reorder = (...ids: string[]) => (p: Project) => {
      const nodes = p.data.flows.f1!.nodes;
      p.data.flows.f1!.nodes = ids.map((id) => nodes.find((n) => n.id === id)!);
    };
    const plan = buildMergePlan(base, side(base, reorder('C', 'A', 'B')), side(base, reorder('B', 'C', 'A')));
    const { props } = show(plan);
    const order = cardOf('order:data/flows/f1/nodes');
    expect(within(order).getByText('Flows › Tavern › Cards')).toBeTruthy();
    expect(within(order).getByText(/both changed the order of these items/)).toBeTruthy();
    const column = (side: string) => (order.querySelector(`[data-merge-side="${side}"] pre`) as HTMLElement).textContent;
    expect([column('base'), column('main'), column('draft')]).toEqual(['1. Alpha\n2. Beta\n3. Gamma', '1. Gamma\n2. Alpha\n3. Beta', '1. Beta\n2. Gamma\n3. Alpha']);
    expect(within(order).getAllByRole('button').map((b) => b.textContent)).toEqual(['Keep Main', 'Keep my Draft']);
    fireEvent.click(within(order).getByRole('button', { name: 'Keep my Draft' }));
    expect(props.onResolve).toHaveBeenCalledWith('order:data/flows/f1/nodes', { type: 'draft' });
  });

  it('shows a label clash with its location, the three versions and the choices', () => {
    const plan = twoClashes();
    const { props } = show(plan);
    const first = cardOf('field:data/flows/f1/nodes/A/data/label');
    expect(within(first).getByText('Flows › Tavern › Cards › Main A › Label')).toBeTruthy();
    expect([...first.querySelectorAll('[data-merge-side] pre')].map((n) => n.textContent)).toEqual(['Alpha', 'Main A', 'Draft A']);
    fireEvent.click(within(first).getByRole('button', { name: 'Keep my Draft' }));
    expect(props.onResolve).toHaveBeenCalledWith('field:data/flows/f1/nodes/A/data/label', { type: 'draft' });
    // the structured editor starts at the Draft's text; an edit is sent as typed
    fireEvent.change(within(first).getByRole('textbox'), { target: { value: 'Both' } });
    fireEvent.click(within(first).getByRole('button', { name: 'Use custom value' }));
    expect(props.onResolve).toHaveBeenLastCalledWith('field:data/flows/f1/nodes/A/data/label', { type: 'custom', value: 'Both' });
  });

  it('speaks in the writer\'s terms: changed words marked, a deletion named, a record headed by its name', () => {
    const long = 'Eve waits by the old well at the edge of the village, counting the lanterns as the night falls.';
    const start = side(base, (p: Project) => void (card(p, 'B').data.content = long));
    const plan = buildMergePlan(
      start,
      side(start, (p: Project) => {
        card(p, 'B').data.content = long.replace('old', 'broken');
        p.data.entities = p.data.entities.filter((e) => e.id !== 'L');
      }),
      side(start, (p: Project) => {
        card(p, 'B').data.content = long.replace('night', 'snow');
        p.data.entities.find((e) => e.id === 'L')!.data.description = 'damp';
      }),
    );
    const { props } = show(plan);
    const text = cardOf('field:data/flows/f1/nodes/B/data/content');
    const marked = (side: string) =>
      [...text.querySelectorAll(`[data-merge-side="${side}"] ins, [data-merge-side="${side}"] del`)].map((n) => `${n.tagName.toLowerCase()}:${n.textContent}`);
    expect([marked('main'), marked('draft')]).toEqual([['del:old', 'ins:broken'], ['del:night', 'ins:snow']]);

    const entity = cardOf('field:data/entities/L');
    expect(within(entity).getByText('Main deleted this, while your Draft changed it.')).toBeTruthy();
    expect((entity.querySelector('[data-merge-side="main"] [data-merge-deleted]') as HTMLElement).textContent).toBe('Deleted in Main');
    // the record by its fields' names and the names it refers to, without ids
    expect((entity.querySelector('[data-merge-side="draft"] pre') as HTMLElement).textContent).toBe('Data: Description: damp · Gameplay Tags: Location.Cellar · Name: Cellar · Template: Location');
    expect(within(entity).getAllByRole('button').slice(0, 2).map((b) => b.textContent)).toEqual(['Delete it, as Main did', 'Keep my Draft']);
    expect((entity.querySelector('[data-merge-editor] legend') as HTMLElement).textContent).toBe('Cellar');
    fireEvent.click(within(entity).getByRole('button', { name: 'Delete it, as Main did' }));
    expect(props.onResolve).toHaveBeenCalledWith('field:data/entities/L', { type: 'main' });
  });

  it('edits an unstructured value as JSON: a quoted version applies unquoted, bad JSON sends nothing', () => {
    const version: MergeConflict = {
      id: 'field:meta/version',
      kind: 'field',
      path: ['meta', 'version'],
      choices: ['main', 'draft', 'custom'],
      baseValue: '0.1.0',
      mainValue: '0.2.0',
      mainPresent: true,
      draftValue: null,
      draftPresent: true,
    };
    const authors: MergeConflict = { ...version, id: 'field:meta/authors', path: ['meta', 'authors'], mainValue: ['Anna'], draftValue: ['Bela'] };
    const { props } = show(withConflicts([authors, version]));
    const box = within(cardOf('field:meta/version')).getByLabelText('Custom value (JSON)') as HTMLTextAreaElement;
    expect(box.value).toBe('"0.2.0"');
    fireEvent.change(box, { target: { value: '"0.3.0"' } });
    fireEvent.click(within(cardOf('field:meta/version')).getByRole('button', { name: 'Use custom value' }));
    expect(props.onResolve).toHaveBeenCalledWith('field:meta/version', { type: 'custom', value: '0.3.0' });

    const list = cardOf('field:meta/authors');
    fireEvent.change(within(list).getByLabelText('Custom value (JSON)'), { target: { value: '[Bela' } });
    fireEvent.click(within(list).getByRole('button', { name: 'Use custom value' }));
    expect(within(list).getByRole('alert').textContent).toBe('Enter a valid value before applying it.');
    expect(props.onResolve).toHaveBeenCalledTimes(1);
  });

  it('offers no replacement for an entity without another of its template', () => {
    const plan = buildMergePlan(
      base,
      side(base, (p) => void (p.data.entities = p.data.entities.filter((e) => e.id !== 'L'))),
      side(base, (p) => void (card(p, 'A').data.speakerEntityId = 'L')),
    );
    show(plan);
    const conflict = cardOf(plan.conflicts[0].id);
    expect(within(conflict).getByText('Main deleted the “Cellar” item, while Your Draft added it to “Alpha”.')).toBeTruthy();
    const picker = within(conflict).getByLabelText('Replacement item') as HTMLSelectElement;
    expect([picker.disabled, picker.textContent]).toEqual([true, 'No compatible replacement']);
    expect((within(conflict).getByRole('button', { name: 'Use replacement' }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(conflict).getByRole('button', { name: 'Restore the item' })).toBeTruthy();
  });

  it('adds an entity requirement to an empty list, picks speakers by name, and counts stroke points', () => {
    const requirements: MergeConflict = {
      id: 'field:req',
      kind: 'field',
      path: ['data', 'flows', 'f1', 'nodes', 'B', 'data', 'puzzle', 'requirements'],
      choices: ['main', 'draft', 'custom'],
      draftValue: [],
      draftPresent: true,
      mainPresent: false,
    };
    const speaker: MergeConflict = { ...requirements, id: 'field:speaker', path: ['data', 'flows', 'f1', 'nodes', 'A', 'data', 'speakerEntityId'], draftValue: 'F', mainValue: 'E', mainPresent: true };
    const stroke: MergeConflict = { ...requirements, id: 'field:stroke', path: ['data', 'sketches', 's', 'elements', 'x', 'points'], mainValue: '1,2 3,4 5,6', draftValue: '1,2', mainPresent: true };
    const { props } = show(withConflicts([requirements, speaker, stroke]));
    const req = cardOf('field:req');
    fireEvent.click(within(req).getByRole('button', { name: 'Add item' }));
    fireEvent.click(within(req).getByRole('button', { name: 'Use custom value' }));
    expect(props.onResolve).toHaveBeenCalledWith('field:req', { type: 'custom', value: [{ kind: 'entity', id: 'E' }] });

    const pick = within(cardOf('field:speaker')).getByRole('combobox') as HTMLSelectElement;
    expect([...pick.options].map((o) => o.textContent)).toEqual(['No value', 'Eve', 'Finn', 'Cellar']);
    fireEvent.change(pick, { target: { value: '' } });
    fireEvent.click(within(cardOf('field:speaker')).getByRole('button', { name: 'Use custom value' }));
    expect(props.onResolve).toHaveBeenLastCalledWith('field:speaker', { type: 'custom', value: null });

    expect([...cardOf('field:stroke').querySelectorAll('[data-merge-side] pre')].map((n) => n.textContent)).toEqual([
      '—',
      'freehand stroke, 3 points',
      'freehand stroke, 1 point',
    ]);
  });
});
