import { describe, expect, it } from 'vitest';
import { baseProject, card, link, rootFlow, storyCard } from './__fixtures__/projects';
import { normalizeProject } from './normalize';
import type { Project } from './types';
import { ProjectValidationError, validateProject } from './validate';

function messageOf(value: unknown): string {
  try {
    validateProject(value);
  } catch (error) {
    expect(error).toBeInstanceOf(ProjectValidationError);
    expect((error as Error).name).toBe('ProjectValidationError');
    return (error as Error).message;
  }
  throw new Error('expected the project to be refused');
}

/** A valid, normalised project changed by `edit`. */
function variant(edit: (project: Project & { data: Record<string, unknown> }) => void): Project {
  const project = structuredClone(normalizeProject(baseProject()));
  edit(project as Project & { data: Record<string, unknown> });
  return project;
}

const flowOf = (project: Project) => rootFlow(project);

describe('validateProject: accepted projects', () => {
  it('returns the project with dropped keys where records drop them', () => {
    const project = variant((p) => {
      (p as unknown as Record<string, unknown>).extra = 1;
      (p.meta as unknown as Record<string, unknown>).extra = 1;
      const flow = flowOf(p);
      flow.nodes.push({ ...card('n', 'hub', { label: '', custom: { deep: [1] } }), selected: true, width: 10 } as never);
      flow.edges.push(link('e', 'n', 'n', { weight: 3, condition: { any: 'thing' } as never }));
    });
    const result = validateProject(project);
    expect('extra' in result).toBe(false);
    expect('extra' in result.meta).toBe(false);
    const node = flowOf(result).nodes[0];
    expect(Object.keys(node)).toEqual(['id', 'kind', 'position', 'data']);
    expect(node.data).toEqual({ label: '', custom: { deep: [1] } });
    expect(flowOf(result).edges[0]).toEqual({ id: 'e', source: 'n', target: 'n', weight: 3, condition: { any: 'thing' } });
  });

  it.each<[string, (p: Project) => void]>([
    ['an empty project name', (p) => (p.meta.name = '')],
    ['boardSize at its minimum', (p) => p.data.storyCards.push(storyCard('s', { boardSize: { width: 180, height: 100 } }))],
    ['sides on a rectangle', (p) => addElement(p, { kind: 'shape', shape: 'rect', color: '#000', strokeWidth: 1, sides: 5, x: 0, y: 0, w: 1, h: 1 })],
    ['an inventory link with a null entity', (p) => p.data.variables.push(variable({ kind: 'inventory_link', entityId: null }))],
    ['a root asset folder', (p) => p.data.assetFolders.push({ id: 'f2', name: 'x', parentId: null })],
  ])('%s is valid', (_name, edit) => {
    expect(() => validateProject(variant(edit))).not.toThrow();
  });
});

function addElement(project: Project, element: Record<string, unknown>) {
  const sketch = { id: 'sk', name: 'S', layers: [{ id: 'l', name: 'L', order: 0, visible: true, locked: false, opacity: 1 }], elements: [{ id: 'el', layerId: 'l', order: 0, ...element }] };
  (project.data.sketches as Record<string, unknown>).sk = sketch;
}

function variable(source: unknown) {
  return { id: 'v', setId: 'x', name: 'v', description: '', type: 'integer', defaultValue: 0, source } as never;
}

describe('validateProject: refused projects', () => {
  it.each<[string, (p: Project) => void, string]>([
    ['meta without authors', (p) => delete (p.meta as Partial<Project['meta']>).authors, 'meta.authors: Invalid input'],
    ['a null sourceHandle', (p) => flowOf(p).edges.push(link('e', 'a', 'a', { sourceHandle: null as never })), 'sourceHandle: Invalid input'],
    ['a card without data', (p) => flowOf(p).nodes.push({ id: 'n', kind: 'hub', position: { x: 0, y: 0 } } as never), '.nodes.0.data: Invalid input'],
    ['a card without a label', (p) => flowOf(p).nodes.push({ ...card('n'), data: {} as never }), '.nodes.0.data.label: Invalid input'],
    ['an unknown card kind', (p) => flowOf(p).nodes.push(card('n', 'portal' as never)), '.nodes.0.kind: Invalid input'],
    ['a null entity value', (p) => p.data.entities.push({ id: 'e', templateId: 't', data: { x: null as never } }), 'data.entities.0.data.x: Invalid input'],
    ['a list of numbers as entity value', (p) => p.data.entities.push({ id: 'e', templateId: 't', data: { x: [1] as never } }), 'data.entities.0.data.x.0: Invalid input'],
    ['an inventory link without entityId', (p) => p.data.variables.push(variable({ kind: 'inventory_link' })), 'data.variables.0.source.entityId: Invalid input'],
    ['an unknown source kind', (p) => p.data.variables.push(variable({ kind: 'magic' })), 'data.variables.0.source.kind: Invalid input'],
    ['a story card with an unknown key', (p) => p.data.storyCards.push(storyCard('s', { selected: true } as never)), 'data.storyCards.0: Invalid input'],
    ['boardSize too narrow', (p) => p.data.storyCards.push(storyCard('s', { boardSize: { width: 179, height: 300 } })), 'data.storyCards.0.boardSize.width: Invalid input'],
    ['an asset folder without parentId', (p) => p.data.assetFolders.push({ id: 'f', name: 'x' } as never), 'data.assetFolders.1.parentId: Invalid input'],
    ['layer opacity 1.2', (p) => { addElement(p, { kind: 'text', color: '#000', fontSize: 1, x: 0, y: 0, text: '' }); (p.data.sketches.sk.layers[0].opacity = 1.2); }, 'data.sketches.sk.layers.0.opacity: Invalid input'],
    ['polygon sides 2', (p) => addElement(p, { kind: 'shape', shape: 'polygon', color: '#000', strokeWidth: 1, sides: 2, x: 0, y: 0, w: 1, h: 1 }), 'elements.0.sides: Invalid input'],
    ['polygon sides 13', (p) => addElement(p, { kind: 'shape', shape: 'polygon', color: '#000', strokeWidth: 1, sides: 13, x: 0, y: 0, w: 1, h: 1 }), 'elements.0.sides: Invalid input'],
    ['polygon sides 4.5', (p) => addElement(p, { kind: 'shape', shape: 'polygon', color: '#000', strokeWidth: 1, sides: 4.5, x: 0, y: 0, w: 1, h: 1 }), 'elements.0.sides: Invalid input'],
    ['an unknown element kind', (p) => addElement(p, { kind: 'blob' }), 'data.sketches.sk.elements.0.kind: Invalid input'],
    ['an element with an extra key', (p) => addElement(p, { kind: 'icon', icon: 'tree', x: 0, y: 0, w: 1, h: 1, glow: 1 }), 'data.sketches.sk.elements.0: Invalid input'],
    ['a fractional order', (p) => p.data.storyThreads.push({ id: 't', name: 'T', color: '#000', order: 0.5 }), 'data.storyThreads.0.order: Invalid input'],
    ['a bad calendar date', (p) => p.data.storyCards.push(storyCard('s', { timelineStartDate: '2025-02-30' })), 'data.storyCards.0.timelineStartDate: must be a calendar date in YYYY-MM-DD format'],
    ['a bad clock time', (p) => p.data.storyCards.push(storyCard('s', { timelineStartDate: '2025-02-03', timelineStartTime: '24:00' })), 'data.storyCards.0.timelineStartTime: must be a clock time in HH:mm format'],
    ['an unsafe integer', (p) => (p.schemaVersion = 2 ** 53), 'schemaVersion: Invalid input'],
  ])('%s', (_name, edit, expected) => {
    expect(messageOf(variant(edit))).toContain(expected);
  });

  it('a value that is not an object gives an empty path', () => {
    expect(messageOf(42)).toBe(': Invalid input');
    expect(messageOf(null)).toBe(': Invalid input');
  });

  it('the first story card with an end date before its start gives exactly that message', () => {
    const project = variant((p) => p.data.storyCards.push(storyCard('s', { timelineStartDate: '2024-05-03', timelineEndDate: '2024-05-01' })));
    expect(messageOf(project)).toBe('data.storyCards.0.timelineEndDate: timeline end date cannot be before the start date');
  });

  it.each<[Record<string, unknown>, string]>([
    [{ timelineEndDate: '2024-05-01' }, 'data.storyCards.0.timelineEndDate: timeline end date requires a start date'],
    [{ timelineStartTime: '10:00' }, 'data.storyCards.0.timelineStartTime: timeline time requires a start date'],
    [
      { timelineStartDate: '2024-05-01', timelineEndTime: '10:00' },
      'data.storyCards.0.timelineEndTime: timeline end time requires a start time',
    ],
    [
      { timelineStartDate: '2024-05-01', timelineStartTime: '10:00', timelineEndTime: '09:00' },
      'data.storyCards.0.timelineEndTime: timeline end time cannot be before the start time on the same day',
    ],
  ])('timeline rule %j', (fields, expected) => {
    expect(messageOf(variant((p) => p.data.storyCards.push(storyCard('s', fields as never))))).toBe(expected);
  });

  it('a repeated thread id is reported once, at the second entry', () => {
    const project = variant((p) => {
      p.data.storyThreads.push({ id: 't', name: 'T', color: '#000', order: 0 });
      p.data.storyCards.push(storyCard('s', { threadIds: ['t', 't'] }));
    });
    expect(messageOf(project)).toBe('data.storyCards.0.threadIds.1: story thread reference must be unique and exist');
  });

  it('checks keys, root flow and edge ends', () => {
    const project = variant((p) => {
      const root = flowOf(p);
      root.nodes.push(card('a'));
      root.edges.push(link('e', 'a', 'zz'));
      p.data.flows.other = { id: 'different', name: 'O', nodes: [], edges: [] };
      p.data.rootFlowId = 'nowhere';
    });
    const root = Object.keys(project.data.flows)[0];
    expect(messageOf(project)).toBe(
      [
        'data.rootFlowId: rootFlowId is not present in flows',
        `data.flows.${root}.edges.0.target: edge target node is missing`,
        'data.flows.other.id: flow record key must match flow.id',
      ].join('; '),
    );
  });

  it('a type fault stops the cross-field rules; empty ids and bad dates do not', () => {
    const typeFault = variant((p) => {
      flowOf(p).name = 5 as never;
      p.data.storyCards.push(storyCard('s', { timelineStartDate: '2024-05-03', timelineEndDate: '2024-05-01' }));
    });
    expect(messageOf(typeFault)).toMatch(/^data\.flows\.[^.]+\.name: Invalid input$/);
    const softFaults = variant((p) => {
      p.data.assets.push({ id: '', folderId: p.data.assetFolders[0].id, name: 'a', kind: 'image', mimeType: '', filePath: '', createdAt: '' });
      p.data.storyCards.push(storyCard('s', { timelineStartDate: '2024-13-03', timelineEndDate: '2024-05-01' }));
    });
    expect(messageOf(softFaults)).toBe(
      [
        'data.assets.0.id: Invalid input',
        'data.storyCards.0.timelineStartDate: must be a calendar date in YYYY-MM-DD format',
        'data.storyCards.0.timelineEndDate: timeline end date cannot be before the start date',
      ].join('; '),
    );
  });

  it('six faults report the first five', () => {
    const project = variant((p) => {
      for (let i = 0; i < 6; i += 1) p.data.variableSets.push({ id: '', name: `s${i}`, description: '' });
    });
    const message = messageOf(project);
    expect(message.split('; ')).toHaveLength(5);
    expect(message).toBe([1, 2, 3, 4, 5].map((i) => `data.variableSets.${i}.id: Invalid input`).join('; '));
  });

  it('a strict record reports its unknown keys after its own field faults', () => {
    const project = variant((p) => p.data.storyThreads.push({ id: '', name: 'T', color: '#000', order: 0, a: 1, b: 2 } as never));
    expect(messageOf(project)).toBe('data.storyThreads.0.id: Invalid input; data.storyThreads.0: Invalid input');
  });
});
