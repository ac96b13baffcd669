import { describe, expect, it } from 'vitest';
import type { Project } from '@/lib/model/types';
import { flowSnapshotFileName } from '@/lib/persistence/fileDialogs';
import { breadcrumbPath, canvasPackageFileName, newCardRecord } from './canvasModel';

describe('breadcrumbPath', () => {
  const flows = {
    root: { id: 'root', name: 'Main', nodes: [], edges: [] },
    a: { id: 'a', name: 'A', parentFlowId: 'root', nodes: [], edges: [] },
    b: { id: 'b', name: 'B', parentFlowId: 'a', nodes: [], edges: [] },
    loop1: { id: 'loop1', name: 'L1', parentFlowId: 'loop2', nodes: [], edges: [] },
    loop2: { id: 'loop2', name: 'L2', parentFlowId: 'loop1', nodes: [], edges: [] },
    orphan: { id: 'orphan', name: 'O', parentFlowId: 'gone', nodes: [], edges: [] },
  };
  const project = { data: { flows } } as unknown as Project;
  it.each([
    ['b', ['root', 'a', 'b']],
    ['root', ['root']],
    ['loop1', ['loop2', 'loop1']],
    ['orphan', ['orphan']],
    ['missing', []],
  ])('%s', (id, expected) => {
    expect(breadcrumbPath(project, id).map((f) => f.id)).toEqual(expected);
  });
});

describe('new cards', () => {
  it.each([
    ['note', { noteVisibility: 'public', cardSize: { width: 220, height: 160 } }],
    ['timer', { timer: { duration: 1, unit: 'seconds', timedChoiceSeconds: 0 } }],
    ['flow', {}],
  ] as const)('%s', (kind, extra) => {
    const c = newCardRecord(kind, { x: 1, y: 2 }, 'public');
    expect(c.id).toMatch(/^node_/);
    expect(c).toMatchObject({ kind, position: { x: 1, y: 2 }, data: { label: '', content: '', ...extra } });
  });
});

describe('file names', () => {
  it.each([
    ['My Game', 'Act 1', 'My_Game_Act_1.flow.json'],
    ['  ', '', 'project_canvas.flow.json'],
    ['Ünnep/2', 'x', '_nnep_2_x.flow.json'],
    ['Álom', 'Éj', '_lom__j.flow.json'],
  ])('snapshot of %s / %s', (p, f, expected) => {
    expect(flowSnapshotFileName(p, f)).toBe(expected);
  });
  it.each([
    ['Act 1: Intro!', 'Act_1_Intro_.qmcanvas.json'],
    ['', 'canvas.qmcanvas.json'],
  ])('package %s', (name, expected) => {
    expect(canvasPackageFileName(name)).toBe(expected);
  });
});
