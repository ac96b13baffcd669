import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { repositoryRoot } from '@/platform/testing/qmCmdBackend';
import { variableSetFileBase, variableSetFilePath, variableSetFilePaths, variableSetFolderName } from './variableSetFiles';

interface Fixture {
  folderNames: { note: string; name: string; folder: string; fileBase: string }[];
  paths: { note: string; sets: { id: string; name: string }[]; paths: string[] }[];
}

const fixture = JSON.parse(
  readFileSync(path.join(repositoryRoot(), 'tests/fixtures/variable-set-names.json'), 'utf8'),
) as Fixture;

describe('variable-set names (shared fixture)', () => {
  it.each(fixture.folderNames.map((c) => [c.note, c] as const))('folder name: %s', (_note, c) => {
    expect(variableSetFolderName(c.name)).toBe(c.folder);
    expect(variableSetFileBase(c.folder)).toBe(c.fileBase);
  });

  it.each(fixture.paths.map((c) => [c.note, c] as const))('paths: %s', (_note, c) => {
    expect(variableSetFilePaths(c.sets)).toEqual(c.paths);
    c.sets.forEach((set, i) => expect(variableSetFilePath(set, c.sets)).toBe(c.paths[i]));
  });

  it('never maps two sets to one path and never leaves the variables folder', () => {
    for (const c of fixture.paths) {
      const paths = variableSetFilePaths(c.sets);
      expect(new Set(paths).size).toBe(new Set(c.sets.map((s) => s.id)).size);
      for (const p of paths) {
        const segments = p.split('/');
        expect(segments).toHaveLength(3);
        expect(segments[0]).toBe('variables');
        expect(segments.some((s) => s === '' || s === '.' || s === '..')).toBe(false);
      }
    }
  });
});
