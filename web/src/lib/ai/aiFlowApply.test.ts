// Resolving AI flow plans into cards and connections, and inserting them.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FlowGraph } from '@/lib/model/types';
import { parseAiFlowPlan } from './aiFlowPlan';
import { insertAiFlowPlan, resolveAiFlowPlan, type AiFlowPlanPreview, type AiPlanResolveOptions } from './aiFlowApply';
import { aiFlowProject, card } from './__fixtures__/aiFlowProject';
import { storyStartNode } from '@/lib/story/storyGraph';

let counter = 0;
vi.mock('@/lib/model/ids', async (original) => ({
  ...(await original<typeof import('@/lib/model/ids')>()),
  makeId: (prefix = '') => `${prefix}_n${++counter}`,
}));
beforeEach(() => {
  counter = 0;
});

const { project, root, cellar } = aiFlowProject();

function resolve(raw: unknown, options: AiPlanResolveOptions = {}, flow: FlowGraph = cellar): AiFlowPlanPreview {
  return resolveAiFlowPlan(project, flow, parseAiFlowPlan(raw), options);
}

/** The review as text, with positions: what the golden file holds. */
function describePreview(preview: AiFlowPlanPreview): string {
  const out: string[] = [];
  for (const w of preview.warnings) out.push(`! ${w.severity ?? 'warning'} ${w.kind}: ${w.message}`);
  for (const r of preview.resourceCreates ?? []) out.push(`+ ${r.kind} ${r.label} (${r.detail})`);
  for (const n of preview.nodes) {
    const node = preview.validated.nodes.find((v) => v.ref === n.ref)!.node;
    out.push(`# ${n.ref} ${n.kind} "${n.label}" ${n.detail ? `[${n.detail}] ` : ''}@${node.position.x},${node.position.y} id=${node.id}`);
    for (const line of n.nestedLines ?? []) out.push(`    - ${line.kind} "${line.label}"${line.detail ? ` [${line.detail}]` : ''}`);
  }
  for (const e of preview.edges) out.push(`> ${e.from} → ${e.to} (${e.handle})${e.label ? ` — ${e.label}` : ''}`);
  for (const e of preview.validated.edges) out.push(`= ${e.sourceId}:${e.sourceHandle} → ${e.targetId}:${e.targetHandle}`);
  for (const f of preview.validated.newChildFlows ?? []) {
    out.push(`flow ${f.id} "${f.name}" under ${f.parentFlowId}: ${f.nodes.map((n) => `${n.id}@${n.position.x},${n.position.y}`).join(' ')}`);
    for (const e of f.edges) out.push(`    ${e.source}:${e.sourceHandle ?? ''} → ${e.target}:${e.targetHandle ?? ''}`);
  }
  return out.join('\n');
}

const d = (ref: string, label: string, content = `${label}.`, extra = {}) => ({ ref, kind: 'dialogue', label, content, ...extra });
const e = (source: string, target: string, extra = {}) => ({ source, target, ...extra });

const CASES: [string, unknown, AiPlanResolveOptions?, FlowGraph?][] = [
  ['three cards without edges, a condition first', { nodes: [
    { ref: 'chk', kind: 'condition', label: 'Has gold?', condition: { variableQualifiedName: 'Economy.gold', operator: '>=', value: 10 } },
    { ref: 'pay', kind: 'instruction', label: 'Pay', instruction: { variableQualifiedName: 'Economy.gold', operation: 'subtract', value: 10 } },
    { ref: 'hub', kind: 'hub', label: 'After' },
  ] }],
  ['a→b and an unconnected c: the orphan order', { nodes: [{ ref: 'a', kind: 'hub' }, { ref: 'b', kind: 'hub' }, { ref: 'c', kind: 'hub' }], edges: [e('a', 'b')] }],
  ['an unconnected card first in the order stays unconnected', { nodes: [{ ref: 'z', kind: 'hub' }, { ref: 'a', kind: 'hub' }, { ref: 'b', kind: 'hub' }], edges: [e('a', 'b')] }],
  ['a→b→c dialogue and b→inventory: one scene with its pin', {
    nodes: [d('a', 'Pip asks', 'Got a light?', { speakerEntityName: 'pip' }), d('b', 'You answer', 'Maybe.'), d('c', 'Pip grins', 'Thought so.', { speakerEntityName: 'Pip' }),
      { ref: 'inv', kind: 'inventory', label: 'Give lantern', inventory: { entityName: 'Lantern', quantity: 1 } }],
    edges: [e('a', 'b'), e('b', 'c'), e('b', 'inv', { label: ' Hand it over ' })],
  }, { contextAnchorNodeId: 'node_matches' }],
  ['dialogue linked only through a condition stays on the flow', {
    nodes: [d('a', 'One'), { ref: 'k', kind: 'condition', condition: { clueLabel: 'Scratches', clueCollected: 'true' } }, d('b', 'Two')],
    edges: [e('a', 'k'), e('k', 'b', { sourceHandle: 'maybe' })],
  }],
  ['an id cut short with "…" and a missing end', {
    nodes: [{ ref: 'a', kind: 'hub', label: 'Join' }],
    edges: [e('node_mat…', 'a'), e('a', 'node_zzz'), e('a', 'a')],
  }],
  ['links inside the plan: a plan task, clue and puzzle', {
    nodes: [
      { ref: 't', kind: 'task', label: 'Light the lamp', taskState: 'notStarted' },
      { ref: 'cl', kind: 'clue', label: 'Soot', content: 'Black fingers.' },
      { ref: 'chk', kind: 'condition', condition: { taskLabel: 'light the lamp', value: 'completed' } },
      { ref: 'done', kind: 'instruction', instruction: { taskLabel: 'Light the lamp', taskState: 'completed' } },
      { ref: 'pz', kind: 'puzzle', label: 'Wires', puzzle: { puzzleType: 'codePassword', description: 'Three wires.', requirements: [{ clueLabel: 'Soot' }, { clueLabel: 'Scratches' }, { entityName: 'Lantern' }, { clueLabel: 'Nothing' }] } },
    ],
    edges: [e('t', 'cl'), e('cl', 'chk'), e('chk', 'done', { sourceHandle: 'true' }), e('done', 'pz')],
  }],
  ['a ref "__proto__" is a card like any other', {
    nodes: [{ ref: '__proto__', kind: 'hub', label: 'Proto' }, { ref: 'constructor', kind: 'hub' }],
    edges: [e('__proto__', 'constructor')],
    anchor: { existingNodeId: 'node_start', newNodeRef: '__proto__' },
  }],
  ['smart placement off: a→b, a→existing, b→c', {
    nodes: [{ ref: 'a', kind: 'hub' }, { ref: 'b', kind: 'hub' }, { ref: 'c', kind: 'hub' }],
    edges: [e('a', 'b'), e('a', 'node_task'), e('b', 'c')],
  }, { smartCardLayout: false }],
  ['a flow card gets an empty nested flow', { nodes: [{ ref: 'ch', kind: 'flow', label: '  Chapter two ' }] }],
  ['pinned card: the plan entry is anchored to it', {
    nodes: [{ ref: 'a', kind: 'hub' }, { ref: 'b', kind: 'hub' }], edges: [e('a', 'b')],
  }, { contextAnchorNodeId: 'node_matches' }],
  ['pinned card already connected to the entry', {
    nodes: [{ ref: 'a', kind: 'hub' }, { ref: 'b', kind: 'hub' }], edges: [e('node_matches', 'a', { sourceHandle: 'right', targetHandle: 'left' }), e('a', 'b')],
  }, { contextAnchorNodeId: 'node_matches' }],
  ['an anchor to a card that is not there', {
    nodes: [{ ref: 'a', kind: 'hub' }, { ref: 'b', kind: 'hub' }], edges: [e('a', 'b')], anchor: { existingNodeId: 'b', newNodeRef: 'a' },
  }, { contextAnchorNodeId: 'node_matches' }],
  ['an anchor corrected to the entry', {
    nodes: [{ ref: 'a', kind: 'hub', label: 'Entry' }], anchor: { existingNodeId: 'node_sta…', newNodeRef: 'zz', existingHandle: 'weird' },
  }],
  ['output pins are skipped on the root flow', {
    nodes: [{ ref: 'p', kind: 'outputPin', label: 'Exit' }, { ref: 'h', kind: 'hub' }],
  }, {}, root],
  ['branch: source to entry without anchor, a true edge kept beside it', {
    nodes: [{ ref: 'k', kind: 'condition', label: 'Lit?', condition: { variableQualifiedName: 'Gameplay.has_key', value: true } }, { ref: 'y', kind: 'hub', label: 'Yes' }],
    edges: [e('source', 'k', { sourceHandle: 'true' }), e('k', 'y', { sourceHandle: 'true' }), e('node_matches', 'y'), e('y', 'node_start')],
  }, { branchEndpoints: { sourceId: 'node_answer', targetId: 'node_matches' } }],
  ['branch: an anchor to another card is ignored; a repeated edge counts once', {
    nodes: [{ ref: 'a', kind: 'hub' }],
    edges: [e('a', 'node_matches'), e('a', 'node_matches')],
    anchor: { existingNodeId: 'node_task', newNodeRef: 'a' },
  }, { branchEndpoints: { sourceId: 'node_answer', targetId: 'node_matches' }, smartCardLayout: false }],
  ['branch: cards that only lead to each other: nothing into the target', {
    nodes: [{ ref: 'a', kind: 'hub' }, { ref: 'b', kind: 'hub' }],
    edges: [e('a', 'b'), e('b', 'a'), e('target', 'a')],
  }, { branchEndpoints: { sourceId: 'node_answer', targetId: 'node_matches' }, smartCardLayout: false }],
  ['branch with smart placement, three cards', {
    nodes: [{ ref: 'a', kind: 'hub' }, { ref: 'b', kind: 'hub' }, { ref: 'c', kind: 'hub' }],
    edges: [e('a', 'b'), e('b', 'c'), e('c', 'target')],
  }, { branchEndpoints: { sourceId: 'node_answer', targetId: 'node_matches' } }],
  ['resources: creation allowed, a condition on an unknown variable', {
    nodes: [{ ref: 'c', kind: 'condition', label: 'Enough fuses?', condition: { variableQualifiedName: 'Gameplay.fuses', operator: '>=', value: 3 } }],
    newResources: { entities: [{ templateName: 'Item', displayName: 'Main fuse' }] },
  }, { allowCreateResources: true }],
];

describe('resolving plans (golden previews)', () => {
  it('matches the golden previews', async () => {
    const blocks = CASES.map(([name, raw, options, flow]) => {
      counter = 0;
      return `## ${name}\n${describePreview(resolve(raw, options ?? {}, flow))}`;
    });
    await expect(blocks.join('\n\n') + '\n').toMatchFileSnapshot('./__golden__/aiFlowPlan.previews.txt');
  });

  it('refuses a root-flow plan of output pins only after one finding per pin', () => {
    const plan = parseAiFlowPlan({ nodes: [{ ref: 'p', kind: 'outputPin', label: 'A' }, { ref: 'q', kind: 'outputPin' }] });
    expect(() => resolveAiFlowPlan(project, root, plan, {})).toThrow('EMPTY_PLAN');
  });

  it('refuses a branch whose endpoint is not a card of the flow', () => {
    expect(() => resolve({ nodes: [{ ref: 'a', kind: 'hub' }] }, { branchEndpoints: { sourceId: 'node_answer', targetId: 'node_cellar' } })).toThrow('INVALID_PLAN');
  });

  it('only the pinned card of the open flow counts', () => {
    const preview = resolve({ nodes: [{ ref: 'a', kind: 'hub' }] }, { contextAnchorNodeId: 'node_cellar' });
    expect(preview.validated.edges).toEqual([]);
  });

  it('leaves the project and the flow as they were', () => {
    const before = JSON.stringify(project);
    resolve(CASES[3][1], { allowCreateResources: true });
    resolve(CASES[CASES.length - 1][1], { allowCreateResources: true });
    expect(JSON.stringify(project)).toBe(before);
  });
});

/**
 * Where every connection of the resolved plan leads a player, as
 * "from label → to label" pairs: entering a scene card goes on at its
 * flow's start, and leaving a scene through an output pin goes on along the
 * scene card's matching connection.
 */
function playedConnections(preview: AiFlowPlanPreview): string[] {
  const v = preview.validated;
  const cards = new Map<string, { label: string; childFlowId?: string }>();
  for (const n of cellar.nodes) cards.set(n.id, { label: String(n.data.label ?? '') });
  for (const { node } of v.nodes) {
    cards.set(node.id, { label: String(node.data.label ?? ''), childFlowId: node.data.childFlowId as string | undefined });
  }
  const flows = new Map((v.newChildFlows ?? []).map((f) => [f.id, f]));
  const sceneOf = new Map<string, string>();
  for (const [id, c] of cards) {
    const f = c.childFlowId ? flows.get(c.childFlowId) : undefined;
    for (const inner of f?.nodes ?? []) {
      sceneOf.set(inner.id, id);
      cards.set(inner.id, { label: String(inner.data.label ?? '') });
    }
  }
  const arrive = (id: string): string => {
    const f = cards.get(id)?.childFlowId ? flows.get(cards.get(id)!.childFlowId!) : undefined;
    if (!f || f.nodes.length === 0) return id;
    return arrive(storyStartNode(f)!);
  };
  const out: string[] = [];
  const labelOf = (id: string) => cards.get(id)?.label ?? id;
  for (const e of v.edges) {
    if (e.sourceHandle?.startsWith('container-out:')) continue;
    if (flows.has(cards.get(e.sourceId)?.childFlowId ?? '')) continue;
    out.push(`${labelOf(e.sourceId)} → ${labelOf(arrive(e.targetId))}`);
  }
  for (const f of flows.values()) {
    const scene = sceneOf.get(f.nodes[0]?.id ?? '')!;
    for (const e of f.edges) {
      const target = f.nodes.find((n) => n.id === e.target)!;
      if (target.kind !== 'outputPin') {
        out.push(`${labelOf(e.source)} → ${labelOf(e.target)}`);
        continue;
      }
      const outer = v.edges.find((o) => o.sourceId === scene && o.sourceHandle === `container-out:${target.id}`)!;
      out.push(`${labelOf(e.source)} → ${labelOf(arrive(outer.targetId))}`);
    }
  }
  return out.sort();
}

describe('grouping dialogue into scenes keeps every connection\'s target', () => {
  const chk = { ref: 'chk', kind: 'condition', label: 'Has gold?', condition: { variableQualifiedName: 'Economy.gold', operator: '>=', value: 10 } };
  const SHAPES: { name: string; nodes: unknown[]; edges: unknown[]; played: string[]; scenes: number }[] = [
    {
      name: 'two endings joined by one connection',
      nodes: [chk, d('pay', 'Pay now'), d('broke', 'Come back with coin')],
      edges: [e('node_start', 'chk'), e('chk', 'pay', { sourceHandle: 'true' }), e('chk', 'broke', { sourceHandle: 'false' }), e('pay', 'broke')],
      played: ['Start → Has gold?', 'Has gold? → Pay now', 'Has gold? → Come back with coin', 'Pay now → Come back with coin'],
      scenes: 0,
    },
    {
      name: 'a diamond entered at its top',
      nodes: [d('a', 'Greet'), d('b', 'Left'), d('c', 'Right'), d('m', 'Meet')],
      edges: [e('node_start', 'a'), e('a', 'b'), e('a', 'c'), e('b', 'm'), e('c', 'm')],
      played: ['Start → Greet', 'Greet → Left', 'Greet → Right', 'Left → Meet', 'Right → Meet'],
      scenes: 1,
    },
    {
      name: 'a diamond also entered at one side',
      nodes: [d('a', 'Greet'), d('b', 'Left'), d('c', 'Right'), d('m', 'Meet')],
      edges: [e('node_start', 'a'), e('node_answer', 'c'), e('a', 'b'), e('a', 'c'), e('b', 'm'), e('c', 'm')],
      played: ['Start → Greet', 'Answer given → Right', 'Greet → Left', 'Greet → Right', 'Left → Meet', 'Right → Meet'],
      scenes: 0,
    },
    {
      name: 'a loop back into the entry',
      nodes: [d('a', 'Ask'), d('b', 'Again?')],
      edges: [e('node_start', 'a'), e('a', 'b'), e('b', 'a')],
      played: ['Start → Ask', 'Ask → Again?', 'Again? → Ask'],
      scenes: 0,
    },
    {
      name: 'a loop behind the entry, with a way out',
      nodes: [d('a', 'Ask'), d('b', 'Haggle'), d('c', 'Counter'), { ref: 'h', kind: 'hub', label: 'Deal' }],
      edges: [e('node_start', 'a'), e('a', 'b'), e('b', 'c'), e('c', 'b'), e('c', 'h')],
      played: ['Start → Ask', 'Ask → Haggle', 'Haggle → Counter', 'Counter → Haggle', 'Counter → Deal'],
      scenes: 1,
    },
    {
      name: 'two starts with nothing entering from outside',
      nodes: [d('a', 'First'), d('b', 'Second'), d('c', 'Both')],
      edges: [e('a', 'c'), e('b', 'c')],
      played: ['First → Both', 'Second → Both'],
      scenes: 0,
    },
  ];

  it.each(SHAPES)('$name', ({ nodes, edges, played, scenes }) => {
    const preview = resolve({ nodes, edges });
    expect(playedConnections(preview)).toEqual([...played].sort());
    expect(preview.validated.newChildFlows?.length ?? 0).toBe(scenes);
    const skipped = preview.warnings.filter((w) => w.kind === 'scene_grouping_skipped');
    expect(skipped).toHaveLength(scenes === 0 && nodes.filter((n) => (n as { kind: string }).kind === 'dialogue').length >= 2 ? 1 : 0);
    if (skipped.length > 0) expect(skipped[0].severity).toBe('info');
  });
});

describe('inserting a plan', () => {
  const direct = { id: 'edge_direct', source: 'node_answer', target: 'node_matches', sourceHandle: 'right', targetHandle: 'left' };
  const flow: FlowGraph = { ...cellar, edges: [cellar.edges[0], direct] };
  const branch = { sourceId: 'node_answer', targetId: 'node_matches' };

  it('removes the direct connection only when the new cards connect from the source and into the target', () => {
    const both = resolveAiFlowPlan(project, flow, parseAiFlowPlan({ nodes: [{ ref: 'a', kind: 'hub' }] }), { branchEndpoints: branch });
    const inserted = insertAiFlowPlan(flow, both.validated, { removeDirectEdgeBetween: branch });
    expect(inserted.edges.some((x) => x.source === 'node_answer' && x.target === 'node_matches')).toBe(false);
    expect(inserted.nodes).toHaveLength(flow.nodes.length + 1);
    expect(inserted.edges.filter((x) => x.autoRoute === true)).toHaveLength(2);

    const oneSide = { ...both.validated, edges: both.validated.edges.filter((x) => x.sourceId === 'node_answer') };
    const kept = insertAiFlowPlan(flow, oneSide, { removeDirectEdgeBetween: branch });
    expect(kept.edges.some((x) => x.id === 'edge_direct')).toBe(true);
  });

  it('leaves out a connection to a card that has gone since the plan was made', () => {
    const preview = resolveAiFlowPlan(project, flow, parseAiFlowPlan({ nodes: [{ ref: 'a', kind: 'hub' }] }), { contextAnchorNodeId: 'node_matches' });
    expect(preview.validated.edges.map((x) => x.sourceId)).toEqual(['node_matches']);
    const without = { ...flow, nodes: flow.nodes.filter((n) => n.id !== 'node_matches'), edges: [flow.edges[0]] };
    const inserted = insertAiFlowPlan(without, preview.validated);
    expect(inserted.nodes.map((n) => n.id)).toContain(preview.validated.nodes[0].node.id);
    expect(inserted.edges).toHaveLength(1);
  });

  it('keeps the flow\'s own cards and connections untouched', () => {
    const preview = resolveAiFlowPlan(project, flow, parseAiFlowPlan({ nodes: [{ ref: 'a', kind: 'hub' }, card('x', 'hub', 'x', 0) as never] }), {});
    const inserted = insertAiFlowPlan(flow, preview.validated);
    expect(inserted.nodes.slice(0, flow.nodes.length)).toEqual(flow.nodes);
    expect(inserted.edges.slice(0, flow.edges.length)).toEqual(flow.edges);
  });
});
