import { afterEach, describe, expect, it } from 'vitest';
import { setInvokeBackend } from '@/platform';
import {
  DEMO_PROJECT_ID,
  ensureDemoProjectPath,
  memoryStorage,
  ProjectRegistry,
  REGISTRY_KEY,
  resetDemoProjectPath,
} from './registry';

afterEach(() => {
  setInvokeBackend(null);
  resetDemoProjectPath();
});

describe('ProjectRegistry', () => {
  it('reads leniently, lists newest first and keeps one entry per folder', () => {
    const storage = memoryStorage();
    const registry = new ProjectRegistry(storage);
    for (const bad of ['nope', '{"a":1}', '']) {
      storage.setItem(REGISTRY_KEY, bad);
      expect(registry.list()).toEqual([]);
    }
    storage.setItem(REGISTRY_KEY, JSON.stringify([{ id: 'x' }, { id: 'p1', path: '/a', name: 'A', updatedAt: '2026-01-01T00:00:00.000Z', extra: 1 }]));
    expect(registry.list()).toEqual([{ id: 'p1', name: 'A', updatedAt: '2026-01-01T00:00:00.000Z', path: '/a' }]);
    registry.upsert({ id: 'p2', name: 'B', updatedAt: '2026-02-01T00:00:00.000Z', path: '/b' });
    registry.upsert({ id: 'p1', name: 'A2', updatedAt: '2025-01-01T00:00:00.000Z', path: '/a2' });
    expect(registry.list().map((e) => `${e.id}@${e.path}`)).toEqual(['p2@/b', 'p1@/a', 'p1@/a2']);
    expect(registry.getPath('p1')).toBe('/a2');
    registry.remove('p2');
    expect(registry.getPath('p2')).toBeNull();
    expect(JSON.parse(storage.getItem(REGISTRY_KEY)!)).toEqual([
      { id: 'p1', name: 'A', updatedAt: '2026-01-01T00:00:00.000Z', path: '/a' },
      { id: 'p1', name: 'A2', updatedAt: '2025-01-01T00:00:00.000Z', path: '/a2' },
    ]);
    registry.setLastProjectId('p1');
    expect(registry.getLastProjectId()).toBe('p1');
    registry.setLastProjectId('');
    expect(registry.getLastProjectId()).toBeNull();
  });

  it('keeps two local copies of one project: the copy used last answers for the id, each is forgotten on its own', () => {
    const storage = memoryStorage();
    const registry = new ProjectRegistry(storage);
    const at = (path: string, updatedAt = '2026-03-01T00:00:00.000Z') => ({ id: 'p1', name: 'Tavern', updatedAt, path });
    registry.upsert(at('/work/Tavern'));
    // a clone of the same project in another folder
    registry.upsert(at('/clones/Tavern', '2026-03-02T00:00:00.000Z'));
    expect(registry.list().map((e) => e.path)).toEqual(['/clones/Tavern', '/work/Tavern']);
    expect(registry.getPath('p1')).toBe('/clones/Tavern');
    // opening (or saving) the working copy makes it the one the id answers for
    registry.upsert(at('/work/Tavern/', '2026-03-03T00:00:00.000Z'));
    expect(registry.list().map((e) => e.path)).toEqual(['/work/Tavern/', '/clones/Tavern']);
    expect(registry.getPath('p1')).toBe('/work/Tavern/');
    registry.remove('p1', '/work/Tavern');
    expect(registry.list().map((e) => e.path)).toEqual(['/clones/Tavern']);
    expect(registry.getPath('p1')).toBe('/clones/Tavern');
    registry.remove('p1');
    expect(registry.list()).toEqual([]);
  });

  it('reads a stored list that names one folder twice as one entry, the later one', () => {
    const storage = memoryStorage();
    storage.setItem(
      REGISTRY_KEY,
      JSON.stringify([
        { id: 'old', name: 'Before', updatedAt: '2026-01-01T00:00:00.000Z', path: 'C:\\Stories\\Tavern' },
        { id: 'p1', name: 'After', updatedAt: '2026-01-02T00:00:00.000Z', path: 'C:/Stories/Tavern' },
      ]),
    );
    expect(new ProjectRegistry(storage).list().map((e) => e.name)).toEqual(['After']);
  });

  it('shows the demo entry only once the demo folder is known and no stored entry has its id', async () => {
    const registry = new ProjectRegistry(memoryStorage());
    expect(await ensureDemoProjectPath()).toBeNull();
    let calls = 0;
    setInvokeBackend({
      invoke: async (cmd) => {
        calls += 1;
        expect(cmd).toBe('ensure_demo_project');
        return '/data/demo-projects/QuillmarkDemo';
      },
    });
    expect(registry.list()).toEqual([]);
    const [one, two] = await Promise.all([ensureDemoProjectPath(), ensureDemoProjectPath()]);
    expect([one, two, calls]).toEqual(['/data/demo-projects/QuillmarkDemo', '/data/demo-projects/QuillmarkDemo', 1]);
    expect(registry.list()).toEqual([
      { id: DEMO_PROJECT_ID, name: 'Quillmark Demo', updatedAt: '2026-07-06T12:00:00.000Z', path: '/data/demo-projects/QuillmarkDemo' },
    ]);
    registry.upsert({ id: DEMO_PROJECT_ID, name: 'Renamed demo', updatedAt: '2026-08-01T00:00:00.000Z', path: '/data/demo-projects/QuillmarkDemo' });
    expect(registry.list().map((e) => e.name)).toEqual(['Renamed demo']);
    registry.remove(DEMO_PROJECT_ID);
    expect(registry.list().map((e) => e.name)).toEqual(['Quillmark Demo']);
    expect(registry.getPath(DEMO_PROJECT_ID)).toBe('/data/demo-projects/QuillmarkDemo');
  });

  it('does not retry a failed demo copy', async () => {
    let calls = 0;
    setInvokeBackend({ invoke: async () => ((calls += 1), Promise.reject('DEMO_PROJECT_MISSING: x')) });
    expect(await ensureDemoProjectPath()).toBeNull();
    expect(await ensureDemoProjectPath()).toBeNull();
    expect(calls).toBe(1);
  });
});
