// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ModelDropdown } from './ModelDropdown';

afterEach(cleanup);

const options = [
  { value: 'cloud:p1:gpt-a', label: 'GPT A' },
  { value: 'cloud:p1:gpt-b', label: 'GPT B' },
];

describe('ModelDropdown', () => {
  it('is a list-box trigger; choosing an option reports it and closes the list', () => {
    const onSelect = vi.fn();
    render(<ModelDropdown options={options} selectedValue="cloud:p1:gpt-b" displayLabel="GPT B" onSelect={onSelect} title="Model" variant="field" />);
    const trigger = screen.getByRole('button', { name: 'GPT B' });
    expect(trigger.getAttribute('aria-haspopup')).toBe('listbox');
    expect(trigger.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(trigger);
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getAllByRole('option').map((o) => [o.textContent, o.getAttribute('aria-selected')])).toEqual([
      ['GPT A', 'false'],
      ['GPT B', 'true'],
    ]);
    fireEvent.click(screen.getByRole('option', { name: 'GPT A' }));
    expect(onSelect).toHaveBeenCalledWith('cloud:p1:gpt-a');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('closes on a press outside and on Escape, not on a press inside', () => {
    render(<ModelDropdown options={options} selectedValue="" displayLabel="—" onSelect={() => {}} />);
    const trigger = screen.getByRole('button', { name: '—' });
    fireEvent.click(trigger);
    fireEvent.pointerDown(screen.getByRole('listbox'));
    expect(screen.queryByRole('listbox')).not.toBeNull();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(trigger);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('an empty list with a selected value offers that value; the loading label follows the display label', () => {
    render(<ModelDropdown options={[]} selectedValue="llama3.2" displayLabel="llama3.2" loading loadingLabel="Loading models…" onSelect={() => {}} />);
    const trigger = screen.getByRole('button', { name: 'llama3.2 · Loading models…' });
    fireEvent.click(trigger);
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['llama3.2']);
  });
});
