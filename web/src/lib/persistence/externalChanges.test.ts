import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FlowGraph } from '@/lib/model';
import {
  ExternalChangeDetector,
  flowStructureKey,
  fingerprintUpdatedAt,
  memoryFingerprint,
  sameFlowStructure,
  WRITE_GRACE_MS,
} from './externalChanges';

const flow = (id: string, nodes: string[], edges: [string, string, string][] = [], noteIds: string[] = []): FlowGraph => ({
  id,
  name: id,
  nodes: nodes.map((n) => ({
    id: n,
    kind: noteIds.includes(n) ? 'note' : 'dialogue',
    position: { x: 0, y: 0 },
    data: { label: n },
  })),
  edges: edges.map(([e, s, t]) => ({ id: e, source: s, target: t })),
});

describe('fingerprints', () => {
  it('sorts ids and flows by code units', () => {
    expect(flowStructureKey(flow('f', ['b', 'a', 'B'], [['e2', 'a', 'b'], ['e1', 'b', 'a']]))).toBe('B,a,b|e1,e2');
    expect(flowStructureKey(flow('f', []))).toBe('|');
    const flows = { flow_b: flow('flow_b', ['n1']), flow_B: flow('flow_B', []), flow_a: flow('flow_a', []) };
    expect(memoryFingerprint('T', flows)).toBe('T|flow_B:|;flow_a:|;flow_b:n1|');
    expect(memoryFingerprint('T', {})).toBe('T|');
  });

  it('leaves private notes and their links out, as the flow file does', () => {
    const withNote = flow('f', ['a', 'note'], [['e1', 'a', 'note']], ['note']);
    expect(memoryFingerprint('T', { f: withNote })).toBe('T|f:a|');
  });

  it('reads the parts of a fingerprint', () => {
    expect(fingerprintUpdatedAt('T|f:a|')).toBe('T');
    expect(fingerprintUpdatedAt('only')).toBe('only');
    const flows = { f: flow('f', ['a']) };
    expect(sameFlowStructure('OTHER|f:a|', flows)).toBe(true);
    expect(sameFlowStructure('OTHER|f:a,b|', flows)).toBe(false);
    expect(sameFlowStructure('OTHER|', flows)).toBe(false);
  });
});

describe('ExternalChangeDetector', () => {
  afterEach(() => vi.useRealTimers());

  it('holds the write grace for 1,500 ms after a save starts', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-07-06T12:00:00.000Z'));
    const detector = new ExternalChangeDetector();
    expect(detector.inWriteGrace()).toBe(false);
    detector.startWriteGrace();
    vi.advanceTimersByTime(WRITE_GRACE_MS - 1);
    expect(detector.inWriteGrace()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(detector.inWriteGrace()).toBe(false);
    detector.startWriteGrace();
    detector.setBaselineFromMemory('T', {});
    expect(detector.inWriteGrace()).toBe(false);
  });

  it('moves its baseline, dismissal and local-edit flag as the store uses it', () => {
    const detector = new ExternalChangeDetector();
    detector.resetBaseline('A|');
    expect(detector.isKnownFingerprint('A|')).toBe(true);
    detector.noteLocalEdit();
    expect(detector.hasLocalEdits()).toBe(true);
    detector.dismissFingerprint('B|');
    expect(detector.isKnownFingerprint('B|')).toBe(true);
    expect(detector.hasLocalEdits()).toBe(true);
    detector.acceptDiskFingerprint('C|');
    expect(detector.isKnownFingerprint('B|')).toBe(false);
    expect(detector.isKnownFingerprint('C|')).toBe(true);
    expect(detector.hasLocalEdits()).toBe(false);
    detector.resetBaseline(null);
    expect(detector.isKnownFingerprint('C|')).toBe(false);
  });
});
