import { afterEach, describe, expect, it, vi } from 'vitest';
import { BrowserProjectStorage } from './projectStorage';
import { BROWSER_PROJECTS_KEY, memoryStorage } from './registry';
import { PNG_BYTES, sampleProject } from './testProject';

const urls: string[] = [];
afterEach(() => {
  for (const url of urls.splice(0)) URL.revokeObjectURL(url);
});

describe('BrowserProjectStorage', () => {
  it('keeps whole projects, newest first, and refuses folder operations', async () => {
    const storage = new BrowserProjectStorage(memoryStorage());
    expect(storage.usesFileStorage()).toBe(false);
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-07-06T12:00:00.000Z'));
    const a = await storage.create('A');
    vi.setSystemTime(new Date('2026-07-06T12:00:01.000Z'));
    const b = await storage.save({ ...a, meta: { ...a.meta, id: 'proj_b', name: 'B' } });
    vi.useRealTimers();
    expect(b.meta.updatedAt).toBe('2026-07-06T12:00:01.000Z');
    expect(storage.list().map((e) => e.id)).toEqual([b.meta.id, a.meta.id]);
    expect((await storage.load(a.meta.id))?.meta.name).toBe('A');
    expect(await storage.load('proj_none')).toBeNull();
    await expect(storage.openPath()).rejects.toThrow(/^FILE_STORAGE_UNAVAILABLE$/);
    storage.setLastProjectId(a.meta.id);
    storage.remove(a.meta.id);
    expect(storage.getLastProjectId()).toBeNull();
    expect(storage.list().map((e) => e.id)).toEqual([b.meta.id]);
  });

  it('stores asset bytes as data: URLs, never object URLs that die with the page', async () => {
    const kv = memoryStorage();
    const storage = new BrowserProjectStorage(kv);
    const project = sampleProject();
    const blobUrl = URL.createObjectURL(new Blob([PNG_BYTES], { type: 'image/png' }));
    urls.push(blobUrl);
    const saved = await storage.save({ ...project, data: { ...project.data, assets: [{ ...project.data.assets[0]!, dataUrl: blobUrl }] } });
    const stored = JSON.parse(kv.getItem(BROWSER_PROJECTS_KEY)!)[project.meta.id];
    expect(saved.data.assets[0]!.dataUrl).toBe(`data:image/png;base64,${Buffer.from(PNG_BYTES).toString('base64')}`);
    expect(stored.data.assets[0].dataUrl).toBe(saved.data.assets[0]!.dataUrl);
  });

  it('imports an export with a new id, keeping a createdAt or taking the import time for an empty one', async () => {
    const storage = new BrowserProjectStorage(memoryStorage());
    const source = sampleProject('Shared');
    const text = await storage.exportProjectJson(source);
    const imported = await storage.importFromText(text);
    expect(imported.meta.id).not.toBe(source.meta.id);
    expect(imported.meta.createdAt).toBe(source.meta.createdAt);
    expect(imported.data.assets[0]!.dataUrl).toBe(source.data.assets[0]!.dataUrl);
    const blank = JSON.parse(text);
    blank.meta.createdAt = '';
    const again = await storage.importFromText(JSON.stringify(blank));
    expect(again.meta.createdAt).toBe(again.meta.updatedAt);
    await expect(storage.importFromText('[')).rejects.toThrow(/^INVALID_JSON$/);
    await expect(storage.importFromText('{"meta":{}}')).rejects.toThrow(/^INVALID_PROJECT$/);
  });
});
