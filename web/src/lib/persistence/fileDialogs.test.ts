import { afterEach, describe, expect, it, vi } from 'vitest';
import { setInvokeBackend, type InvokeArgs } from '@/platform';
import * as download from '@/platform/download';
import {
  exchangeFileStem,
  flowSnapshotFileName,
  pickCsvFile,
  pickDialogueScriptFile,
  pickFolder,
  pickFolderForNewProject,
  pickJsonFile,
  projectExportFileName,
  saveBinaryFileAs,
  saveTextFileAs,
  simulationExportFileName,
} from './fileDialogs';

afterEach(() => {
  setInvokeBackend(null);
  vi.restoreAllMocks();
});

function fakeShell(answers: Record<string, unknown>) {
  const calls: [string, InvokeArgs | undefined][] = [];
  setInvokeBackend({
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      if (!(cmd in answers)) throw `unexpected ${cmd}`;
      const answer = answers[cmd];
      if (answer instanceof Error) throw answer.message;
      return answer;
    },
  });
  return calls;
}

describe('exchange-file names', () => {
  it.each([
    ['Mon Jeu: Acte 1', 'Mon_Jeu__Acte_1.json'],
    ['Ψυχή', '_.json'],
    ['   ', 'project.json'],
    ['a.b-c_d', 'a.b-c_d.json'],
  ])('%j → %s', (name, file) => {
    expect(projectExportFileName(name)).toBe(file);
  });

  it('names flow snapshots and simulation runs', () => {
    expect(flowSnapshotFileName('My Game', '')).toBe('My_Game_canvas.flow.json');
    expect(simulationExportFileName('', 'Act 1')).toBe('project_Act_1.simulation.json');
    expect(exchangeFileStem(' x\ty ', 'd')).toBe('x_y');
  });
});

describe('pickers and savers', () => {
  it('give nothing in a plain browser, and saving downloads', async () => {
    const spy = vi.spyOn(download, 'downloadBlob').mockImplementation(() => {});
    expect(await pickFolder('t')).toBeNull();
    expect(await pickJsonFile('t')).toBeNull();
    expect(await saveTextFileAs('t', 'p.json', '{}')).toBe(true);
    expect(await saveBinaryFileAs('t', 'a.png', new Uint8Array([1]), [], 'image/png')).toBe(true);
    expect(spy.mock.calls.map(([name, blob]) => [name, blob.type])).toEqual([
      ['p.json', 'application/json'],
      ['a.png', 'image/png'],
    ]);
  });

  it('open the native dialogs with their options and read the chosen file', async () => {
    const calls = fakeShell({ 'plugin:dialog|open': '/home/me/lines.csv', 'plugin:fs|read_text_file': 'a,b' });
    expect(await pickDialogueScriptFile('Import')).toEqual({ content: 'a,b', fileName: 'lines.csv' });
    expect(calls[0]).toEqual([
      'plugin:dialog|open',
      { options: { title: 'Import', multiple: false, filters: [{ name: 'Dialogue script', extensions: ['csv', 'md', 'json', 'jsonl'] }] } },
    ]);
    fakeShell({ 'plugin:dialog|open': 'C:\\Users\\me\\x.csv', 'plugin:fs|read_text_file': 'z' });
    expect(await pickCsvFile('t')).toEqual({ content: 'z', fileName: 'x.csv' });
    const folderCalls = fakeShell({ 'plugin:dialog|open': '/home/me/New' });
    expect(await pickFolderForNewProject('Where')).toBe('/home/me/New');
    expect(folderCalls[0]![1]).toEqual({
      options: { directory: true, multiple: false, recursive: true, title: 'Where', canCreateDirectories: true },
    });
  });

  it('a cancelled dialog gives null or false and writes nothing; a failed write passes its text unchanged', async () => {
    const calls = fakeShell({ 'plugin:dialog|open': null, 'plugin:dialog|save': null });
    expect(await pickJsonFile('t')).toBeNull();
    expect(await saveTextFileAs('t', 'p.json', '{}')).toBe(false);
    expect(calls.map(([cmd]) => cmd)).toEqual(['plugin:dialog|open', 'plugin:dialog|save']);

    const saved = fakeShell({ 'plugin:dialog|save': '/tmp/p.json', write_selected_text_file: null });
    expect(await saveTextFileAs('Export project as JSON', 'p.json', '{}')).toBe(true);
    expect(saved).toEqual([
      ['plugin:dialog|save', { options: { title: 'Export project as JSON', defaultPath: 'p.json', filters: [{ name: 'JSON', extensions: ['json'] }] } }],
      ['write_selected_text_file', { path: '/tmp/p.json', contents: '{}' }],
    ]);
    fakeShell({ 'plugin:dialog|save': '/tmp/a.bin', write_selected_binary_file: new Error('Permission denied (os error 13)') });
    await expect(saveBinaryFileAs('t', 'a.bin', new Uint8Array([7, 255]), [], 'application/octet-stream')).rejects.toBe(
      'Permission denied (os error 13)',
    );
  });
});
