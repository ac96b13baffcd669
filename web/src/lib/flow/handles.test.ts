import { describe, expect, it } from 'vitest';
import type { FlowEdge, FlowNode, FlowNodeKind, Project } from '@/lib/model/types';
import {
  cardConnectionToward,
  cardIndexOf,
  carryCardIndex,
  choiceBadges,
  edgeLabelText,
  enterableOutputPins,
  findEnteringCard,
  isChoiceEdge,
  isValidFlowConnection,
  oppositeHandle,
  parseContainerOutHandle,
  remapBranchHandle,
  resolveConnectHandle,
} from './handles';

const card = (id: string, kind: FlowNodeKind, data: Record<string, unknown> = {}, x = 0, y = 0): FlowNode => ({
  id,
  kind,
  position: { x, y },
  data: { label: id, ...data },
});

const kinds: Record<string, FlowNodeKind> = {
  cond: 'condition',
  puz: 'puzzle',
  pin: 'outputPin',
  note: 'note',
  grp: 'group',
  a: 'flow',
  b: 'hub',
};
const kindOf = (id: string) => kinds[id];

describe('isValidFlowConnection', () => {
  it.each([
    ['same card', { source: 'a', target: 'a', sourceHandle: 'right', targetHandle: 'left' }, false],
    ['condition true to puzzle solved', { source: 'cond', target: 'puz', sourceHandle: 'true', targetHandle: 'solved' }, false],
    ['puzzle failed to condition left', { source: 'puz', target: 'cond', sourceHandle: 'failed', targetHandle: 'left' }, true],
    ['condition without branch handle', { source: 'cond', target: 'a', sourceHandle: 'right', targetHandle: 'left' }, false],
    ['from an output pin', { source: 'pin', target: 'a', sourceHandle: 'left', targetHandle: 'left' }, false],
    ['into an output pin', { source: 'a', target: 'pin', sourceHandle: 'right', targetHandle: 'left' }, true],
    ['note to a card', { source: 'note', target: 'cond', sourceHandle: 'annotation-out', targetHandle: 'true' }, true],
    ['note to a group', { source: 'note', target: 'grp', sourceHandle: 'annotation-out', targetHandle: 'group-in:p' }, false],
    ['into a container-out handle', { source: 'a', target: 'b', sourceHandle: 'right', targetHandle: 'container-out:x' }, false],
    ['group without port', { source: 'grp', target: 'a', sourceHandle: 'right', targetHandle: 'left' }, false],
    ['group out port to card', { source: 'grp', target: 'a', sourceHandle: 'group-out:p', targetHandle: 'left' }, true],
    ['card to group in port', { source: 'a', target: 'grp', sourceHandle: 'right', targetHandle: 'group-in:p' }, true],
    ['plain cards', { source: 'a', target: 'b', sourceHandle: 'right', targetHandle: 'left' }, true],
  ])('%s', (_name, connection, valid) => {
    expect(isValidFlowConnection(connection, kindOf)).toBe(valid);
  });
});

describe('resolveConnectHandle', () => {
  const pins = [card('p1', 'outputPin'), card('p2', 'outputPin')];
  it.each([
    ['note source without handle', { kind: 'note', handleType: 'source', handleId: null, pins: [] }, 'annotation-out'],
    ['note target end', { kind: 'note', handleType: 'target', handleId: 'left', pins: [] }, 'annotation-in'],
    ['container-out kept', { kind: 'flow', handleType: 'source', handleId: 'container-out:p1', pins }, 'container-out:p1'],
    ['target without handle', { kind: 'hub', handleType: 'target', handleId: null, pins: [] }, 'left'],
    ['condition source without handle', { kind: 'condition', handleType: 'source', handleId: null, pins: [] }, 'true'],
    ['puzzle source without handle', { kind: 'puzzle', handleType: 'source', handleId: null, pins: [] }, 'solved'],
    ['plain source keeps its side', { kind: 'hub', handleType: 'source', handleId: 'top', pins: [] }, 'top'],
    ['plain source without handle', { kind: 'hub', handleType: 'source', handleId: null, pins: [] }, 'right'],
    ['right of a card with one pin', { kind: 'flow', handleType: 'source', handleId: 'right', pins: [pins[0]] }, 'container-out:p1'],
    ['right of a card with two pins, no pointer', { kind: 'flow', handleType: 'source', handleId: 'right', pins }, null],
  ] as const)('%s', (_name, input, expected) => {
    expect(resolveConnectHandle({ ...input, pins: [...input.pins] })).toBe(expected);
  });

  it('takes the pin nearest the pointer when several are drawn', () => {
    expect(resolveConnectHandle({ kind: 'flow', handleType: 'source', handleId: 'right', pins, nearestPin: () => 'container-out:p2' })).toBe(
      'container-out:p2',
    );
  });
});

describe('cardConnectionToward', () => {
  const end = (id: string, kind: FlowNodeKind, x: number, y: number) => ({ id, kind, position: { x, y } });
  it.each([
    ['source end to a card on the right', end('a', 'flow', 0, 0), 'source', null, end('b', 'hub', 400, 0), ['a', 'b', 'right', 'left']],
    ['source end to a card below', end('a', 'flow', 0, 0), 'source', null, end('b', 'flow', 0, 400), ['a', 'b', 'bottom', 'top']],
    ['condition branch toward a card far below', end('c', 'condition', 0, 0), 'source', 'true', end('b', 'flow', 0, 900), ['c', 'b', 'true', 'top']],
    ['target end keeps the dragged handle', end('a', 'flow', 400, 0), 'target', 'top', end('b', 'flow', 0, 0), ['b', 'a', 'right', 'top']],
    ['note source to a card', end('n', 'note', 0, 0), 'source', 'annotation-out', end('b', 'flow', 400, 0), ['n', 'b', 'annotation-out', 'left']],
    ['card target end from a note', end('b', 'flow', 400, 0), 'target', 'left', end('n', 'note', 0, 0), ['n', 'b', 'annotation-out', 'left']],
  ] as const)('%s', (_name, start, type, handle, other, expected) => {
    const r = cardConnectionToward(start, type, handle, other);
    expect([r?.source, r?.target, r?.sourceHandle, r?.targetHandle]).toEqual(expected);
  });
});

describe('handle id rules', () => {
  it.each([
    ['right', 'left'],
    ['top', 'bottom'],
    ['container-out:x', 'left'],
    ['failed', 'left'],
    ['annotation-out', undefined],
  ])('oppositeHandle(%s)', (h, expected) => {
    expect(oppositeHandle(h)).toBe(expected);
  });

  it('parses container-out handles', () => {
    expect(parseContainerOutHandle('container-out:pin')).toEqual({ kind: 'out', pinNodeId: 'pin' });
    expect(parseContainerOutHandle('container-out:')).toBeNull();
    expect(parseContainerOutHandle('right')).toBeNull();
  });

  it.each([
    ['false', 'condition', 'puzzle', 'failed'],
    ['true', 'condition', 'puzzle', 'solved'],
    ['locked', 'puzzle', 'condition', 'false'],
    ['solved', 'puzzle', 'condition', 'true'],
  ] as const)('remaps %s from %s to %s', (h, from, to, expected) => {
    expect(remapBranchHandle(h, from, to)).toBe(expected);
  });

  it('finds the output pins of an enterable card and the card entering a flow', () => {
    const project = {
      data: {
        rootFlowId: 'root',
        flows: {
          root: { id: 'root', name: 'Main', nodes: [card('f', 'flow', { childFlowId: 'inner' }), card('c', 'clue', { childFlowId: 'inner' })], edges: [] },
          inner: { id: 'inner', name: 'f', parentFlowId: 'root', nodes: [card('x', 'hub'), card('p', 'outputPin')], edges: [] },
        },
      },
    } as unknown as Project;
    expect(enterableOutputPins(project, 'root', 'f').map((n) => n.id)).toEqual(['p']);
    expect(enterableOutputPins(project, 'root', 'c')).toEqual([]);
    expect(enterableOutputPins(project, 'root', 'missing')).toEqual([]);
    expect(findEnteringCard(project, 'inner')).toEqual({ parentFlowId: 'root', enterableNodeId: 'f' });
    expect(findEnteringCard(project, 'root')).toBeNull();
  });
});

describe('choice badges', () => {
  const flow = { nodes: [card('d', 'dialogue'), card('h', 'hub'), card('t', 'timer', { timer: { duration: 1, unit: 'seconds', timedChoiceSeconds: 10 } })] };
  const edge = (extra: Partial<FlowEdge>): FlowEdge => ({ id: 'e', source: 'd', target: 'h', ...extra });
  it.each([
    ['condition, voice and label', edge({ condition: {} as never, voiceAssetId: 'v', label: 'Yes' }), '🔒🔊 Yes'],
    ['instruction without label', edge({ instruction: {} as never }), '⚡'],
    ['not a choice', edge({ source: 'h', condition: {} as never, label: 'x' }), 'x'],
    ['timer timeout is not a choice', edge({ source: 't', sourceHandle: 'timeout', condition: {} as never }), ''],
    ['timed timer right is a choice', edge({ source: 't', sourceHandle: 'right', condition: {} as never }), '🔒'],
  ])('%s', (_name, e, expected) => {
    expect(edgeLabelText(flow, e)).toBe(expected);
  });
  it('adds one space after the badges', () => {
    expect(choiceBadges(flow, edge({ condition: {} as never }))).toBe('🔒 ');
  });
});

describe('the card index carried from one card list to the next', () => {
  // A timer with a timed choice leads a choice; one without leads none.
  const timed = card('t', 'timer', { timer: { seconds: 5, timedChoiceSeconds: 3 } });
  const plain = card('t', 'timer', { timer: { seconds: 5 } });

  it('answers for the changed card of the new list and for the others as before', () => {
    const before = [card('d', 'dialogue'), timed, card('h', 'hub')];
    expect(isChoiceEdge({ nodes: before }, { source: 't' })).toBe(true);
    const after = [before[0], plain, before[2]];
    carryCardIndex(before, after, [1]);
    expect(cardIndexOf(after).get('t')).toBe(plain);
    expect(isChoiceEdge({ nodes: after }, { source: 't' })).toBe(false);
    expect(isChoiceEdge({ nodes: after }, { source: 'd' })).toBe(true);
    // The list before builds its own again.
    expect(cardIndexOf(before).get('t')).toBe(timed);
  });

  it.each<[string, FlowNode[], number[]]>([
    ['a card of another id at a changed place', [card('d', 'dialogue'), card('x', 'hub'), card('h', 'hub')], [1]],
    ['a list of another length', [card('d', 'dialogue'), plain], [1]],
  ])('%s: the new list gets an index of its own', (_name, after, changedAt) => {
    const before = [card('d', 'dialogue'), timed, card('h', 'hub')];
    cardIndexOf(before);
    carryCardIndex(before, after, changedAt);
    expect([...cardIndexOf(after).keys()]).toEqual(after.map((n) => n.id));
    expect(cardIndexOf(before).get('t')).toBe(timed);
  });

  it('keeps the first card of a repeated id, as a fresh index does', () => {
    const first = card('d', 'dialogue');
    const before = [first, card('d', 'hub')];
    cardIndexOf(before);
    const after = [first, card('d', 'timer')];
    carryCardIndex(before, after, [1]);
    expect(cardIndexOf(after).get('d')).toBe(first);
  });
});
