// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { listPromptHistory } from '@/lib/ai/promptHistory';
import { AiServiceError } from '@/lib/ai/gateway';
import { createSettingsStorage } from '@/lib/settings/storage';
import type { EntityValue } from '@/lib/model/types';
import { resetSettingsStoreForTests, setSettingsStorage, useSettingsStore } from '@/stores/settingsStore';
import { openFreshProject, project, store } from '@/stores/testing/storeHarness';
import { useUiStore } from '@/stores/uiStore';
import { EntitiesPage } from './EntitiesPage';
import { EntityGeneratorDialog } from './EntityGeneratorDialog';
import { generateEntityInto } from './entityPageActions';

const character = () => project().data.entityTemplates.find((t) => t.name === 'Character')!;
const ofCharacter = () => project().data.entities.filter((e) => e.templateId === character().id);

/** A generator whose answer the test hands over when it chooses. */
function deferredGenerator() {
  let settle!: (data: Record<string, unknown>) => void;
  let fail!: (error: unknown) => void;
  const generate = vi.fn(() => new Promise<Record<string, EntityValue>>((resolve, reject) => {
    settle = (data) => resolve(data as Record<string, EntityValue>);
    fail = reject;
  }));
  return { generate, answer: (data: Record<string, unknown>) => settle(data), fail: (e: unknown) => fail(e) };
}

describe('generateEntityInto: the entity lands where it was asked for, or nowhere', () => {
  let services: Awaited<ReturnType<typeof openFreshProject>>;
  beforeEach(async () => {
    services = await openFreshProject();
  });

  it('creates the entity with the data and the automatic tag of the generated name', async () => {
    const g = deferredGenerator();
    const running = generateEntityInto(null, character().id, 'A smith', g.generate);
    g.answer({ name: 'Ada Byrne', age: 62, backstory: '', gameplayTags: '', alignment: 'evil' });
    const id = await running;
    const made = project().data.entities.find((e) => e.id === id)!;
    expect(made.templateId).toBe(character().id);
    expect(made.data).toMatchObject({ name: 'Ada Byrne', age: 62, gameplayTags: 'Character.Ada_Byrne', alignment: 'evil' });
  });

  it.each([
    ['the template was removed meanwhile', () => store().removeEntityTemplate(character().id)],
    // A copy of the project holds the same template ids: only the opening tells them apart.
    ['a copy of the project was opened meanwhile', async () => {
      const copy = structuredClone(project());
      copy.meta.id = 'project-copy';
      services.storage.projects.set(copy.meta.id, copy);
      expect(await store().openProject(copy.meta.id)).toBe(true);
      const lock = store().gitMergeLock;
      if (lock) store().clearGitMergeLock(lock.projectPath, lock.owner);
    }],
  ])('%s: nothing is created', async (_name, meanwhile) => {
    const templateId = character().id;
    const first = project().meta.id;
    const g = deferredGenerator();
    const running = generateEntityInto(null, templateId, 'A smith', g.generate);
    await meanwhile();
    const before = project().data.entities.length;
    g.answer({ name: 'Ada' });
    expect(await running).toBeNull();
    expect(project().data.entities.length).toBe(before);
    expect(project().data.entities.some((e) => e.data.name === 'Ada')).toBe(false);
    expect(services.storage.projects.get(first)?.data.entities.some((e) => e.data.name === 'Ada') ?? false).toBe(false);
  });

  it('a failed generation creates nothing and hands the error on', async () => {
    const g = deferredGenerator();
    const running = generateEntityInto(null, character().id, 'A smith', g.generate);
    g.fail(new AiServiceError('AI_INVALID_JSON', 'Could not parse model JSON.'));
    await expect(running).rejects.toMatchObject({ code: 'AI_INVALID_JSON' });
    expect(ofCharacter()).toEqual([]);
  });
});

describe('the dialog', () => {
  let fetchMock: ReturnType<typeof vi.fn>;
  beforeEach(async () => {
    localStorage.clear();
    resetSettingsStoreForTests();
    const items = new Map<string, string>();
    setSettingsStorage(createSettingsStorage({ storage: () => ({ getItem: (k) => items.get(k) ?? null, setItem: (k, v) => void items.set(k, v) }), apply: () => {} }));
    await openFreshProject();
    fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    useUiStore.setState({ selectedEntityTemplateId: null, selectedEntityId: null });
  });

  const withOllama = () => act(() => void useSettingsStore.getState().addLocalProfile('ollama'));
  const ollamaAnswer = (content: string) => new Response(JSON.stringify({ message: { role: 'assistant', content }, done: true }), { status: 200 });
  const prompt = () => document.querySelector<HTMLTextAreaElement>('[data-entity-generator-prompt]')!;
  const generateButton = () => document.querySelector<HTMLButtonElement>('[data-entity-generate]')!;
  const type = (text: string) => fireEvent.change(prompt(), { target: { value: text } });

  it('without AI: the amber note, and Generate stays disabled even with a description', () => {
    render(<EntityGeneratorDialog template={character()} onClose={() => {}} onCreated={() => {}} />);
    expect(screen.getByText('Set up an AI provider in the AI Assistant view first.')).toBeTruthy();
    expect(screen.getByText('Describe the Character you want. The AI will fill in the template fields.')).toBeTruthy();
    type('A smith');
    expect(generateButton().disabled).toBe(true);
  });

  it('with AI: disabled while blank; a description creates the entity, reports it and closes', async () => {
    withOllama();
    const onClose = vi.fn();
    const onCreated = vi.fn();
    render(<EntityGeneratorDialog template={character()} onClose={onClose} onCreated={onCreated} />);
    expect(document.querySelector('[data-entity-generator-configure]')).toBeNull();
    type('   ');
    expect(generateButton().disabled).toBe(true);
    type('An old smith who spies for the queen.');
    fetchMock.mockResolvedValueOnce(ollamaAnswer('{"name":"Ada","age":"62","gameplayTags":""}'));
    fireEvent.click(generateButton());
    await waitFor(() => expect(onCreated).toHaveBeenCalledTimes(1));
    expect(onClose).toHaveBeenCalledTimes(1);
    const [made] = ofCharacter();
    expect(onCreated).toHaveBeenCalledWith(made.id);
    expect(made.data).toMatchObject({ name: 'Ada', age: 62, gameplayTags: 'Character.Ada' });
    expect(listPromptHistory('entityGenerator').map((e) => e.text)).toEqual(['An old smith who spies for the queen.']);
  });

  it.each([
    ['two objects', () => Promise.resolve(ollamaAnswer('{"a":1}{"b":2}')), 'Could not parse model JSON.'],
    ['a network failure', () => Promise.reject(new TypeError('Failed to fetch')), 'Unexpected AI error.'],
  ])('%s: the error in the dialog, the description kept here and in the recent prompts, nothing created', async (_name, reply, text) => {
    withOllama();
    const onClose = vi.fn();
    render(<EntityGeneratorDialog template={character()} onClose={onClose} onCreated={() => {}} />);
    type('A smith');
    fetchMock.mockImplementationOnce(reply);
    fireEvent.click(generateButton());
    expect(generateButton().textContent).toBe('Working…');
    expect(screen.getByRole('button', { name: 'Cancel' }).hasAttribute('disabled')).toBe(true);
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(prompt().value).toBe('A smith');
    expect(generateButton().disabled).toBe(false);
    expect(onClose).not.toHaveBeenCalled();
    expect(ofCharacter()).toEqual([]);
    expect(listPromptHistory('entityGenerator').map((e) => e.text)).toEqual(['A smith']);
  });

  it('closing while the answer is on its way does not cancel it: the entity is created and reported', async () => {
    withOllama();
    let respond!: (r: Response) => void;
    fetchMock.mockImplementationOnce(() => new Promise<Response>((resolve) => (respond = resolve)));
    const onCreated = vi.fn();
    const { unmount } = render(<EntityGeneratorDialog template={character()} onClose={() => {}} onCreated={onCreated} />);
    type('A smith');
    fireEvent.click(generateButton());
    unmount();
    await act(async () => respond(ollamaAnswer('{"name":"Bo"}')));
    await waitFor(() => expect(onCreated).toHaveBeenCalledTimes(1));
    expect(ofCharacter().map((e) => e.data.name)).toEqual(['Bo']);
  });

  it('a recent prompt replaces the description', async () => {
    withOllama();
    localStorage.setItem('quillmark:promptHistory', JSON.stringify({ entityGenerator: [{ id: 'p1', text: 'A ferryman who never speaks.', updatedAt: '2026-01-01T00:00:00.000Z' }] }));
    render(<EntityGeneratorDialog template={character()} onClose={() => {}} onCreated={() => {}} />);
    type('draft');
    fireEvent.click(screen.getByRole('button', { name: 'Recent prompts' }));
    fireEvent.click(await screen.findByText('A ferryman who never speaks.'));
    expect(prompt().value).toBe('A ferryman who never speaks.');
  });

  it('the page: "Generate with AI" sits between "New template" and "Sample CSV"; the answer selects the new entity in the dialog\'s template', async () => {
    withOllama();
    const item = project().data.entityTemplates.find((t) => t.name === 'Item')!;
    useUiStore.setState({ selectedEntityTemplateId: character().id, selectedEntityId: null });
    render(<EntitiesPage />);
    const labels = [...document.querySelectorAll('.qm-entities-toolbar button')].map((b) => b.textContent);
    expect(labels.slice(0, 3)).toEqual(['New template', 'Generate with AI', 'Sample CSV']);
    fireEvent.click(screen.getByRole('button', { name: 'Generate with AI' }));
    expect(screen.getByText('Generate entity')).toBeTruthy();
    type('A smith');
    let respond!: (r: Response) => void;
    fetchMock.mockImplementationOnce(() => new Promise<Response>((resolve) => (respond = resolve)));
    fireEvent.click(generateButton());
    // The writer closes the dialog and looks at another template while the answer is on its way.
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(document.querySelector('[data-entity-generator-dialog]')).toBeNull();
    act(() => useUiStore.setState({ selectedEntityTemplateId: item.id, selectedEntityId: null }));
    await act(async () => respond(ollamaAnswer('{"name":"Ada"}')));
    await waitFor(() => expect(ofCharacter()).toHaveLength(1));
    expect(useUiStore.getState().selectedEntityTemplateId).toBe(character().id);
    expect(useUiStore.getState().selectedEntityId).toBe(ofCharacter()[0].id);
  });
});
