// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import '@/i18n';
import { newProject } from '@/lib/model';
import { projectToFiles } from '@/lib/persistence';
import { setInvokeBackend, type InvokeArgs } from '@/platform';
import { resetProjectStoreForTests, useProjectStore } from '@/stores/projectStore';
import type { ProjectListEntry } from '@/lib/persistence/storageTypes';
import { bindProjectStoreServices } from '@/stores/projectStoreServices';
import { memoryServices, type MemoryServices } from '@/stores/testing/memoryServices';
import { useUiStore } from '@/stores/uiStore';
import { ProjectLauncher } from './ProjectLauncher';

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
const store = () => useProjectStore.getState();

/** A fake shell: answers per command, records every call. */
function fakeShell(answers: Record<string, (args: InvokeArgs) => unknown>) {
  const calls: { cmd: string; args: InvokeArgs }[] = [];
  setInvokeBackend({
    async invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (!answer) throw `no answer for ${cmd}`;
      return answer(args);
    },
  });
  return calls;
}

function entries(n: number, withPath = true): ProjectListEntry[] {
  return Array.from({ length: n }, (_, i) => ({
    id: `proj_${i}`,
    name: `Project ${i}`,
    updatedAt: `2026-01-${String(20 - i).padStart(2, '0')}T10:00:00.000Z`,
    ...(withPath ? { path: `/games/p${i}` } : {}),
  }));
}

let services: MemoryServices;

function setup(options: { desktop: boolean; projects?: ProjectListEntry[] }) {
  services = memoryServices({ fileStorage: options.desktop });
  bindProjectStoreServices(services);
  resetProjectStoreForTests();
  if (options.projects) useProjectStore.setState({ projects: options.projects });
  return render(<ProjectLauncher />);
}

/** Replaces store actions; the page re-renders with them before the next event. */
const override = (actions: Partial<ReturnType<typeof store>>) => act(() => useProjectStore.setState(actions));

const card = (action: string) => document.querySelector(`[data-launcher-action="${action}"]`) as HTMLButtonElement;
const dialog = (name: string) => document.querySelector(`[data-launcher-dialog="${name}"]`);
const submit = (name: string) => document.querySelector(`[data-launcher-submit="${name}"]`) as HTMLButtonElement;

beforeEach(() => {
  setInvokeBackend(null);
});

afterEach(() => {
  cleanup();
  setInvokeBackend(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('start page', () => {
  it('shows the six newest projects; the open dialog lists all of them', async () => {
    setup({ desktop: false, projects: entries(8, false) });
    const tiles = document.querySelectorAll('.qm-launcher-tile');
    expect([...tiles].map((t) => t.getAttribute('data-project-id'))).toEqual(['proj_0', 'proj_1', 'proj_2', 'proj_3', 'proj_4', 'proj_5']);
    expect(screen.getByText('Recent projects')).toBeTruthy();
    fireEvent.click(card('open'));
    const rows = dialog('open')!.querySelectorAll('[data-project-id]');
    expect(rows).toHaveLength(8);
    // Browser mode: no browse button, and dates where paths would be.
    expect(document.querySelector('[data-launcher-browse]')).toBeNull();
    expect(rows[0].textContent).not.toContain('/games');
  });

  it('an empty list shows no recent section and the open dialog says so', () => {
    setup({ desktop: false, projects: [] });
    expect(screen.queryByText('Recent projects')).toBeNull();
    fireEvent.click(card('open'));
    expect(screen.getByText("You don't have any projects yet.")).toBeTruthy();
  });

  it('a project that cannot be opened shows the message under the tiles and stays listed', async () => {
    setup({ desktop: true, projects: entries(2) });
    const openProjectPath = vi.fn(async () => Promise.reject(new Error('INVALID_PROJECT_DIR')));
    override({ openProjectPath });
    fireEvent.click(within(document.querySelector('[data-project-id="proj_1"]') as HTMLElement).getByText('Project 1'));
    await flush();

    // the tile opens its own folder: two local copies of a project share the id
    expect(openProjectPath).toHaveBeenCalledWith('/games/p1');
    expect(screen.getByRole('alert').textContent).toBe('Could not open “Project 1”. The project may be missing or contain invalid references.');
    expect(document.querySelectorAll('.qm-launcher-tile')).toHaveLength(2);
  });

  it('copying a path never opens the project and marks only the latest tile for 1.4 s', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    setup({ desktop: true, projects: entries(2) });
    const openProject = vi.fn(async () => true);
    override({ openProject });
    const pathButton = (i: number) => screen.getByRole('button', { name: `Copy project path: /games/p${i}` });

    await act(async () => fireEvent.click(pathButton(0)));
    expect(writeText).toHaveBeenCalledWith('/games/p0');
    expect(pathButton(0).textContent).toBe('Copied');
    await act(async () => vi.advanceTimersByTime(1000));
    await act(async () => fireEvent.click(pathButton(1)));
    expect(pathButton(0).textContent).toBe('/games/p0');
    expect(pathButton(1).textContent).toBe('Copied');
    // The first copy's timer runs out and leaves the second mark alone.
    await act(async () => vi.advanceTimersByTime(500));
    expect(pathButton(1).textContent).toBe('Copied');
    await act(async () => vi.advanceTimersByTime(1000));
    expect(pathButton(1).textContent).toBe('/games/p1');
    expect(openProject).not.toHaveBeenCalled();
  });

  it('a failed clipboard write leaves the path in place', async () => {
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async () => Promise.reject(new Error('denied')) }, configurable: true });
    setup({ desktop: true, projects: entries(1) });
    const button = screen.getByRole('button', { name: 'Copy project path: /games/p0' });
    await act(async () => fireEvent.click(button));
    expect(button.textContent).toBe('/games/p0');
  });

  it('the settings button shows the settings view', () => {
    setup({ desktop: false });
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(useUiStore.getState().activeView).toBe('settings');
    useUiStore.getState().setActiveView('flows');
  });
});

describe('new project dialog', () => {
  it('in a browser needs only a name and creates it trimmed', async () => {
    setup({ desktop: false });
    fireEvent.click(card('new'));
    expect(document.querySelector('[data-launcher-picker="folder"]')).toBeNull();
    const input = screen.getByPlaceholderText('e.g. The Lost Crown');
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: '   ' } });
    expect(submit('new').disabled).toBe(true);
    fireEvent.change(input, { target: { value: '  The Lost Crown  ' } });
    expect(submit('new').disabled).toBe(false);
    fireEvent.keyDown(input, { key: 'Enter' });
    await flush();
    expect(store().currentProject?.meta.name).toBe('The Lost Crown');
    expect(dialog('new')).toBeNull();
  });

  it.each([
    [new Error('PROJECT_EXISTS'), 'This folder already contains a Quillmark project. Use Open project instead.'],
    [new Error('FS_ERROR:Permission denied (os error 13)'), 'Could not write project files: Permission denied (os error 13)'],
    ['LOCATION_REQUIRED', 'Could not create the project.'],
  ])('on the desktop needs a folder; failure %s shows its message', async (failure, message) => {
    const calls = fakeShell({ 'plugin:dialog|open': () => '/games/Crown' });
    setup({ desktop: true });
    const createProject = vi.fn(async () => Promise.reject(failure));
    override({ createProject });
    fireEvent.click(card('new'));
    fireEvent.change(screen.getByPlaceholderText('e.g. The Lost Crown'), { target: { value: 'Crown' } });
    expect(submit('new').disabled).toBe(true);
    fireEvent.click(document.querySelector('[data-launcher-picker="folder"]')!);
    await flush();
    expect(calls[0].args).toMatchObject({ options: { directory: true, canCreateDirectories: true, title: 'Choose the project folder' } });
    expect(screen.getByText('/games/Crown')).toBeTruthy();
    fireEvent.click(submit('new'));
    await flush();
    expect(createProject).toHaveBeenCalledWith('Crown', '/games/Crown');
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(dialog('new')).not.toBeNull();
    expect(submit('new').textContent).toBe('Create');
  });
});

describe('open project dialog', () => {
  it('a browsed folder that is no project shows the blocking message and keeps the dialog', async () => {
    const calls = fakeShell({ 'plugin:dialog|open': () => '/tmp/empty', 'plugin:dialog|message': () => true });
    setup({ desktop: true, projects: entries(1) });
    fireEvent.click(card('open'));
    fireEvent.click(document.querySelector('[data-launcher-browse]')!);
    await flush();
    await flush();
    const message = calls.find((c) => c.cmd === 'plugin:dialog|message');
    expect(message?.args).toMatchObject({ message: 'The selected folder is not a Quillmark project (missing project.json).' });
    expect(dialog('open')).not.toBeNull();
  });

  it('a row opens its project and closes; its trash button only removes the entry', async () => {
    setup({ desktop: true, projects: entries(3) });
    const openProjectPath = vi.fn(async () => undefined);
    const deleteProject = vi.fn();
    override({ openProjectPath, deleteProject });
    fireEvent.click(card('open'));
    const row = within(dialog('open')!.querySelector('[data-project-id="proj_2"]') as HTMLElement);
    expect(row.getByText('/games/p2')).toBeTruthy();
    fireEvent.click(row.getByRole('button', { name: 'Remove from recent list' }));
    expect(deleteProject).toHaveBeenCalledWith('proj_2', '/games/p2');
    expect(openProjectPath).not.toHaveBeenCalled();
    fireEvent.click(row.getByText('Project 2'));
    await flush();
    expect(openProjectPath).toHaveBeenCalledWith('/games/p2');
    expect(dialog('open')).toBeNull();
  });
});

describe('remove dialog', () => {
  it('"Delete project" needs a confirmation; Back returns; a failure shows the command text', async () => {
    setup({ desktop: true, projects: entries(1) });
    const deleteProjectPermanently = vi.fn(async () => Promise.reject(new Error('FS_ERROR:Device or resource busy (os error 16)')));
    const deleteProject = vi.fn();
    override({ deleteProjectPermanently, deleteProject });
    fireEvent.click(screen.getByRole('button', { name: 'Remove from recent' }));
    expect(screen.getByText('What would you like to do with “Project 0”?')).toBeTruthy();
    fireEvent.click(screen.getByText('Delete project'));
    await flush();
    expect(screen.getByText('This permanently deletes the project folder and all files inside it. This cannot be undone.')).toBeTruthy();
    expect(deleteProjectPermanently).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('Back'));
    expect(screen.getByText('Delete project')).toBeTruthy();
    fireEvent.click(screen.getByText('Delete project'));
    await flush();
    fireEvent.click(screen.getByText('Delete permanently'));
    await flush();
    expect(deleteProjectPermanently).toHaveBeenCalledWith('proj_0', '/games/p0');
    expect(screen.getByText('Could not delete project files: Device or resource busy (os error 16)')).toBeTruthy();
    expect(deleteProject).not.toHaveBeenCalled();
  });

  it('the confirmation names what stays in a folder that also holds other files, and waits for that answer', async () => {
    setup({ desktop: true, projects: entries(1) });
    let answer: (names: string[]) => void = () => undefined;
    const projectEntriesKeptOnDelete = vi.fn(() => new Promise<string[]>((resolve) => (answer = resolve)));
    const deleteProjectPermanently = vi.fn(async () => undefined);
    override({ projectEntriesKeptOnDelete, deleteProjectPermanently });
    fireEvent.click(screen.getByRole('button', { name: 'Remove from recent' }));
    fireEvent.click(screen.getByText('Delete project'));
    expect(projectEntriesKeptOnDelete).toHaveBeenCalledWith('proj_0', '/games/p0');
    fireEvent.click(screen.getByText('Delete permanently'));
    await flush();
    expect(deleteProjectPermanently).not.toHaveBeenCalled();
    await act(async () => answer(['photos', 'thesis.docx']));
    expect(
      screen.getByText(
        "This permanently deletes the project's files and folders. The folder itself stays, because it also holds 2 items that are not part of the project: photos, thesis.docx. This cannot be undone.",
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByText('Delete permanently'));
    await flush();
    expect(deleteProjectPermanently).toHaveBeenCalledWith('proj_0', '/games/p0');
  });

  it('"Remove from recent" drops the entry only', async () => {
    setup({ desktop: false, projects: entries(2, false) });
    const deleteProject = vi.fn();
    override({ deleteProject });
    fireEvent.click(screen.getAllByRole('button', { name: 'Remove from recent' })[1]);
    fireEvent.click(within(document.querySelector('.qm-modal-footer') as HTMLElement).getByText('Remove from recent'));
    expect(deleteProject).toHaveBeenCalledWith('proj_1', undefined);
    expect(dialog('remove')).toBeNull();
  });
});

describe('import dialog', () => {
  const project = newProject('The Lost Crown');
  const exportText = JSON.stringify(project);
  const manifestText = projectToFiles(project).get('project.json')!;

  function offerBrowserFile(name: string, read: () => Promise<string>) {
    const input = document.querySelector('[data-launcher-file-input]') as HTMLInputElement;
    const file = new File([''], name, { type: 'application/json' });
    // jsdom's File has no text(); the page reads files with it.
    Object.defineProperty(file, 'text', { value: read });
    Object.defineProperty(input, 'files', { value: [file], configurable: true });
    fireEvent.change(input);
  }

  async function chooseBrowserFile(text: string, name: string) {
    offerBrowserFile(name, async () => text);
    await flush();
    await flush();
  }

  it('in a browser: a manifest points to Open project, an export is imported without a location', async () => {
    setup({ desktop: false });
    const importProjectFromText = vi.fn(async () => undefined);
    override({ importProjectFromText });
    fireEvent.click(card('import'));
    expect(submit('import').disabled).toBe(true);

    await chooseBrowserFile(manifestText, 'project.json');
    expect(screen.getByRole('alert').textContent).toBe(
      'This file is an on-disk project manifest (project.json). Use Open project and select the project folder instead.',
    );
    expect(screen.getByText('Choose exported JSON file…')).toBeTruthy();

    await chooseBrowserFile('{"nope": true}', 'other.json');
    expect(screen.getByRole('alert').textContent).toBe('The file is not a valid Quillmark project.');

    await chooseBrowserFile(exportText, 'crown.json');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('crown.json')).toBeTruthy();
    expect(screen.getByText('Project: The Lost Crown')).toBeTruthy();
    fireEvent.click(submit('import'));
    await flush();
    expect(importProjectFromText).toHaveBeenCalledWith(exportText, null);
    expect(dialog('import')).toBeNull();
  });

  it('a file chosen earlier but read later never replaces the later choice', async () => {
    setup({ desktop: false });
    fireEvent.click(card('import'));
    let finishSlowRead: (text: string) => void = () => undefined;
    offerBrowserFile('slow.json', () => new Promise<string>((resolve) => (finishSlowRead = resolve)));
    await chooseBrowserFile(exportText, 'crown.json');
    expect(screen.getByText('Project: The Lost Crown')).toBeTruthy();
    finishSlowRead('not json');
    await flush();
    await flush();
    expect(screen.getByText('crown.json')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(submit('import').disabled).toBe(false);
  });

  it('on the desktop: a project.json inside its project folder opens that folder', async () => {
    fakeShell({
      'plugin:dialog|open': () => '/games/Crown/project.json',
      'plugin:fs|read_text_file': () => manifestText,
      'plugin:path|dirname': () => '/games/Crown',
      'plugin:fs|exists': ({ path }) => path === '/games/Crown/project.json',
    });
    setup({ desktop: true });
    const openProjectPath = vi.fn(async () => undefined);
    override({ openProjectPath });
    fireEvent.click(card('import'));
    fireEvent.click(document.querySelector('[data-launcher-picker="file"]')!);
    for (let i = 0; i < 5; i++) await flush();
    expect(openProjectPath).toHaveBeenCalledWith('/games/Crown');
    expect(dialog('import')).toBeNull();
  });

  it('on the desktop: an export needs a location, shows the target and reports an existing folder', async () => {
    const answers = ['/exports/crown.json', '/games'];
    fakeShell({
      'plugin:dialog|open': () => answers.shift(),
      'plugin:fs|read_text_file': () => exportText,
    });
    setup({ desktop: true });
    const importProjectFromText = vi.fn(async () => Promise.reject(new Error('PROJECT_EXISTS')));
    override({ importProjectFromText });
    fireEvent.click(card('import'));
    const location = () => document.querySelector('[data-launcher-picker="location"]') as HTMLButtonElement;
    expect(location().disabled).toBe(true);
    fireEvent.click(document.querySelector('[data-launcher-picker="file"]')!);
    for (let i = 0; i < 3; i++) await flush();
    expect(screen.getByText('crown.json')).toBeTruthy();
    expect(location().disabled).toBe(false);
    expect(submit('import').disabled).toBe(true);
    fireEvent.click(location());
    await flush();
    expect(screen.getByText('/games/The Lost Crown')).toBeTruthy();
    fireEvent.click(submit('import'));
    await flush();
    expect(importProjectFromText).toHaveBeenCalledWith(exportText, '/games');
    expect(screen.getByRole('alert').textContent).toBe('A project folder with that name already exists.');
    expect(dialog('import')).not.toBeNull();

    // A second export forgets the location chosen for the first.
    answers.push('/exports/crown.json');
    fireEvent.click(document.querySelector('[data-launcher-picker="file"]')!);
    for (let i = 0; i < 3; i++) await flush();
    expect(screen.queryByText('/games/The Lost Crown')).toBeNull();
    expect(screen.getByText('A new project folder will be created at this location.')).toBeTruthy();
    expect(submit('import').disabled).toBe(true);
  });

  it('on the desktop: JSON that is no project clears the choice and keeps the location button disabled', async () => {
    fakeShell({ 'plugin:dialog|open': () => '/exports/notes.json', 'plugin:fs|read_text_file': () => '{"notes": []}' });
    setup({ desktop: true });
    fireEvent.click(card('import'));
    fireEvent.click(document.querySelector('[data-launcher-picker="file"]')!);
    for (let i = 0; i < 3; i++) await flush();
    expect(screen.getByRole('alert').textContent).toBe('The file is not a valid Quillmark project.');
    expect(screen.getByText('Choose exported JSON file…')).toBeTruthy();
    expect((document.querySelector('[data-launcher-picker="location"]') as HTMLButtonElement).disabled).toBe(true);
  });
});
