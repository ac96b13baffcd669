// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { useState } from 'react';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { PromptMention } from '@/lib/ai/mentions';
import { MentionTextarea } from './MentionTextarea';

afterEach(cleanup);

const mentions: PromptMention[] = ['Guard', 'Guild', 'Gunner'].map((handle) => ({ handle, label: handle, kind: 'entity', detail: 'Character' }));

function Host({ disabled = false }: { disabled?: boolean }) {
  const [text, setText] = useState('');
  return <MentionTextarea value={text} onChange={setText} mentions={mentions} disabled={disabled} />;
}

function type(text: string) {
  const area = screen.getByRole('textbox') as HTMLTextAreaElement;
  fireEvent.change(area, { target: { value: text, selectionStart: text.length } });
  return area;
}

const active = () => screen.getAllByRole('option').find((o) => o.getAttribute('aria-selected') === 'true')?.textContent;

describe('MentionTextarea', () => {
  it('arrows wrap both ways; Enter takes the active entry and puts the caret after it', () => {
    render(<Host />);
    const area = type('ask @gu and more');
    fireEvent.change(area, { target: { value: 'ask @gu', selectionStart: 7 } });
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['@GuardCharacter', '@GuildCharacter', '@GunnerCharacter']);
    fireEvent.keyDown(area, { key: 'ArrowUp' });
    expect(active()).toBe('@GunnerCharacter');
    fireEvent.keyDown(area, { key: 'ArrowDown' });
    expect(active()).toBe('@GuardCharacter');
    fireEvent.keyDown(area, { key: 'ArrowDown' });
    fireEvent.keyDown(area, { key: 'Enter' });
    expect(area.value).toBe('ask @Guild');
    expect(area.selectionStart).toBe('ask @Guild'.length);
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('Tab takes, replacing only the query up to the caret; Escape closes', () => {
    render(<Host />);
    let area = type('@gun');
    fireEvent.keyDown(area, { key: 'Tab' });
    expect(area.value).toBe('@Gunner');
    area = type('@Gunner and @g');
    fireEvent.keyDown(area, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.keyDown(area, { key: 'Enter' });
    expect(area.value).toBe('@Gunner and @g');
  });

  it('a mouse press takes an entry; a disabled area shows no list', () => {
    render(<Host />);
    const area = type('x @');
    fireEvent.mouseDown(screen.getAllByRole('option')[2]);
    expect(area.value).toBe('x @Gunner');
    cleanup();
    render(<Host disabled />);
    type('@g');
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});
