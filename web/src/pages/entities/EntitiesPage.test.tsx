// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import '@/i18n';
import { openFreshProject, project, store } from '@/stores/testing/storeHarness';
import { useUiStore } from '@/stores/uiStore';
import { EntitiesPage } from './EntitiesPage';
import { EntityEditor } from './EntityEditor';

afterEach(() => {
  cleanup();
  useUiStore.setState({ selectedEntityTemplateId: null, selectedEntityId: null });
});

const character = () => project().data.entityTemplates.find((t) => t.name === 'Character')!;
const keyBox = (key: string) => document.querySelector<HTMLInputElement>(`[data-entity-field="${key}"] [data-entity-field-key]`)!;

describe('the template section', () => {
  it('resolves a stale template choice to the first template and writes it back', async () => {
    await openFreshProject();
    useUiStore.setState({ selectedEntityTemplateId: 'tmpl_gone' });
    render(<EntitiesPage />);
    expect(useUiStore.getState().selectedEntityTemplateId).toBe(project().data.entityTemplates[0].id);
    expect(screen.getByDisplayValue('Character')).toBeTruthy();
  });

  it('commits a key on Enter; a taken key is refused and the box shows the stored key again', async () => {
    await openFreshProject();
    const id = store().addEntity(character().id);
    store().updateEntityField(id, 'age', 40);
    render(<EntitiesPage />);
    fireEvent.change(keyBox('age'), { target: { value: 'name' } });
    fireEvent.keyDown(keyBox('age'), { key: 'Enter' });
    fireEvent.blur(keyBox('age'));
    expect(keyBox('age').value).toBe('age');
    fireEvent.change(keyBox('age'), { target: { value: ' level ' } });
    fireEvent.blur(keyBox('age'));
    expect(character().fields.map((f) => f.key)).toContain('level');
    expect(project().data.entities[0].data.level).toBe(40);
  });

  it('a blank template name becomes "New template" on leave', async () => {
    await openFreshProject();
    render(<EntitiesPage />);
    const name = document.querySelector<HTMLInputElement>('[data-entity-template-name]')!;
    fireEvent.change(name, { target: { value: '   ' } });
    fireEvent.blur(name);
    expect(project().data.entityTemplates[0].name).toBe('New template');
    expect(name.value).toBe('New template');
  });

  it('a second new field made Gameplay Tags on a template that has them takes the next free key', async () => {
    await openFreshProject();
    render(<EntitiesPage />);
    act(() => {
      fireEvent.click(document.querySelector('[data-entity-field-add]')!);
      fireEvent.click(document.querySelector('[data-entity-field-add]')!);
    });
    const type = document.querySelector<HTMLSelectElement>('[data-entity-field="field_1"] [data-entity-field-type]')!;
    fireEvent.change(type, { target: { value: 'gameplayTagList' } });
    expect(character().fields.slice(-2).map((f) => [f.key, f.label, f.type])).toEqual([
      ['field', 'New field', 'string'],
      ['gameplayTags_1', 'Gameplay Tags', 'gameplayTagList'],
    ]);
  });
});

describe('the entity editor', () => {
  it('shows the typed tags while focused and the stored form after; an emptied number stores 0', async () => {
    await openFreshProject();
    const id = store().addEntity(character().id);
    const entity = () => project().data.entities.find((e) => e.id === id)!;
    const { rerender } = render(<EntityEditor entity={entity()} template={character()} templates={project().data.entityTemplates} />);
    const tags = document.querySelector<HTMLTextAreaElement>('[data-entity-input="gameplayTags"] textarea')!;
    fireEvent.focus(tags);
    fireEvent.change(tags, { target: { value: 'Guard, ' } });
    rerender(<EntityEditor entity={entity()} template={character()} templates={project().data.entityTemplates} />);
    expect(tags.value).toBe('Guard, ');
    expect(entity().data.gameplayTags).toBe('Guard');
    fireEvent.blur(tags);
    expect(tags.value).toBe('Guard');

    const age = document.querySelector<HTMLInputElement>('[data-entity-input="age"] input')!;
    fireEvent.focus(age);
    fireEvent.change(age, { target: { value: '-2.5' } });
    expect(entity().data.age).toBe(-2);
    fireEvent.change(age, { target: { value: '' } });
    expect(entity().data.age).toBe(0);
  });

  it('the Bold button wraps the selection and selects the wrapped word again', async () => {
    await openFreshProject();
    const templateId = store().addEntityTemplate('Note');
    store().addEntityTemplateField(templateId, 'richText');
    const template = () => project().data.entityTemplates.find((t) => t.id === templateId)!;
    const id = store().addEntity(templateId);
    store().updateEntityField(id, 'field', 'Door code');
    const entity = () => project().data.entities.find((e) => e.id === id)!;
    const { rerender } = render(<EntityEditor entity={entity()} template={template()} templates={project().data.entityTemplates} />);
    const area = document.querySelector<HTMLTextAreaElement>('[data-entity-input="field"] textarea')!;
    area.setSelectionRange(5, 9);
    fireEvent.click(document.querySelector('[data-rich-style="Bold"]')!);
    expect(entity().data.field).toBe('Door <Bold>code</>');
    rerender(<EntityEditor entity={entity()} template={template()} templates={project().data.entityTemplates} />);
    await act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));
    expect([area.selectionStart, area.selectionEnd]).toEqual([11, 15]);
    expect(document.querySelector('[data-rich-preview]')!.textContent).toBe('Door code');
  });
});
