import { describe, expect, it, vi } from 'vitest';
import { newProject } from '@/lib/model';
import { parseProjectJsonExport, projectToFiles } from '@/lib/persistence';
import {
  classifyImportText,
  deleteProjectErrorMessage,
  fileDisplayName,
  formatUpdatedAt,
  importErrorMessage,
  importTargetFolder,
  isProjectManifest,
  newProjectErrorMessage,
  recentProjects,
  type ImportEnvironment,
} from '.';

const project = newProject('The Lost Crown');
const exportText = JSON.stringify(project);
const manifestText = projectToFiles(project).get('project.json')!;

function environment(overrides: Partial<ImportEnvironment> = {}): ImportEnvironment & { asked: string[] } {
  const asked: string[] = [];
  return {
    desktop: true,
    dirname: async (path) => path.slice(0, path.lastIndexOf('/')),
    hasProjectManifest: async (folder) => {
      asked.push(folder);
      return folder === '/work/Crown';
    },
    parseProjectExport: parseProjectJsonExport,
    asked,
    ...overrides,
  };
}

describe('classifyImportText', () => {
  it.each([
    ['text that is not JSON', '{"schemaVersion": 1,', '/x/a.json', { kind: 'invalid_json' }],
    ['an empty file', '', '/x/a.json', { kind: 'invalid_json' }],
    ['a manifest whose folder holds project.json', manifestText, '/work/Crown/project.json', { kind: 'on_disk_manifest', projectDir: '/work/Crown' }],
    ['a manifest copied away from its folder', manifestText, '/tmp/project.json', { kind: 'use_open_project' }],
    ['a manifest without a path', manifestText, null, { kind: 'use_open_project' }],
    ['a whole export', exportText, '/x/crown.json', { kind: 'monolith', text: exportText, projectName: 'The Lost Crown' }],
    ['JSON that is no project', '{"hello": "world"}', '/x/a.json', { kind: 'invalid_project' }],
    ['a JSON list', '[1, 2]', '/x/a.json', { kind: 'invalid_project' }],
    ['an export that fails validation', JSON.stringify({ ...project, data: { ...project.data, variables: [{ id: 3 }] } }), null, { kind: 'invalid_project' }],
    ['an export without meta', JSON.stringify({ schemaVersion: 1, data: project.data }), null, { kind: 'invalid_project' }],
  ])('%s', async (_name, text, path, expected) => {
    expect(await classifyImportText(text, path, environment())).toEqual(expected);
  });

  it('outside the desktop a manifest never asks for its folder', async () => {
    const env = environment({ desktop: false, dirname: vi.fn(async () => '/work/Crown') });
    expect(await classifyImportText(manifestText, '/work/Crown/project.json', env)).toEqual({ kind: 'use_open_project' });
    expect(env.dirname).not.toHaveBeenCalled();
    expect(env.asked).toEqual([]);
  });

  it('a folder that cannot be asked sends the writer to Open project', async () => {
    const env = environment({ hasProjectManifest: async () => Promise.reject('Command plugin:fs|exists not allowed by ACL') });
    expect(await classifyImportText(manifestText, '/work/Crown/project.json', env)).toEqual({ kind: 'use_open_project' });
  });
});

describe('isProjectManifest', () => {
  const manifest = JSON.parse(manifestText) as Record<string, unknown>;
  const meta = manifest.meta as Record<string, unknown>;
  it.each([
    ['the stored manifest', manifest, true],
    ['an empty name', { ...manifest, meta: { ...meta, name: '' } }, true],
    ['with a data key', { ...manifest, data: {} }, false],
    ['with data set to null', { ...manifest, data: null }, false],
    ['schemaVersion as text', { ...manifest, schemaVersion: '1' }, false],
    ['empty rootFlowId', { ...manifest, rootFlowId: '' }, false],
    ['no meta', { ...manifest, meta: undefined }, false],
    ['meta as a list', { ...manifest, meta: [] }, false],
    ['empty meta id', { ...manifest, meta: { ...meta, id: '' } }, false],
    ['numeric name', { ...manifest, meta: { ...meta, name: 3 } }, false],
    ['null', null, false],
    ['a list', [manifest], false],
  ])('%s', (_name, value, expected) => {
    expect(isProjectManifest(value)).toBe(expected);
  });
});

describe('error messages', () => {
  it.each([
    ['PROJECT_EXISTS', { key: 'launcher.newDialog.errorExists' }],
    ['FS_ERROR:Permission denied (os error 13)', { key: 'launcher.newDialog.errorFs', values: { detail: 'Permission denied (os error 13)' } }],
    ['LOCATION_REQUIRED', { key: 'launcher.newDialog.errorCreate' }],
    ['fs_error:lower case is no prefix', { key: 'launcher.newDialog.errorCreate' }],
  ])('new project: %s', (text, expected) => {
    expect(newProjectErrorMessage(text)).toEqual(expected);
  });

  it.each([
    ['INVALID_JSON', { key: 'launcher.import.errorJson' }],
    ['PROJECT_EXISTS', { key: 'launcher.import.errorExists' }],
    ['FS_ERROR:No space left on device (os error 28)', { key: 'launcher.newDialog.errorFs', values: { detail: 'No space left on device (os error 28)' } }],
    ['INVALID_PROJECT', { key: 'launcher.newDialog.errorFs', values: { detail: 'INVALID_PROJECT' } }],
  ])('import: %s', (text, expected) => {
    expect(importErrorMessage(text)).toEqual(expected);
  });

  it.each([
    ['FS_ERROR:Directory not empty (os error 39)', { key: 'launcher.removeRecent.errorFs', values: { detail: 'Directory not empty (os error 39)' } }],
    ['INVALID_PROJECT_DIR', { key: 'launcher.removeRecent.errorDelete' }],
  ])('delete: %s', (text, expected) => {
    expect(deleteProjectErrorMessage(text)).toEqual(expected);
  });
});

describe('display texts', () => {
  it('lists the six newest entries in their order', () => {
    const list = Array.from({ length: 8 }, (_, i) => `p${i}`);
    expect(recentProjects(list)).toEqual(['p0', 'p1', 'p2', 'p3', 'p4', 'p5']);
    expect(recentProjects(list.slice(0, 2))).toEqual(['p0', 'p1']);
  });

  it.each([
    ['/home/me/exports/crown.json', 'crown.json'],
    ['C:\\Users\\me\\crown.json', 'crown.json'],
    ['crown.json', 'crown.json'],
  ])('file name of %s', (path, name) => {
    expect(fileDisplayName(path)).toBe(name);
  });

  it.each([
    ['/home/me/Games', 'My Game', '/home/me/Games/My Game'],
    ['C:\\Games', 'A:B?', 'C:/Games/A_B_'],
    ['/g', '   ', '/g/Untitled'],
    ['/g', ' . . ', '/g/Untitled'],
  ])('import target in %s for %j', (location, name, target) => {
    expect(importTargetFolder(location, name)).toBe(target);
  });

  it('shows a text that is no time as it is', () => {
    expect(formatUpdatedAt('yesterday')).toBe('yesterday');
    expect(formatUpdatedAt('2026-07-06T12:00:00.000Z', 'en-GB')).toMatch(/06\/07\/2026/);
  });
});
