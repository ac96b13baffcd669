// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import '@/i18n';
import { addPromptHistory, listPromptHistory } from '@/lib/ai/promptHistory';
import { PromptHistoryButton } from './PromptHistoryButton';

beforeEach(() => localStorage.clear());
afterEach(cleanup);

const toggle = () => screen.getByRole('button', { name: 'Recent prompts' });

describe('PromptHistoryButton', () => {
  it('lists the scope newest first as one-line previews; a click or Enter inserts the full text and closes', () => {
    const long = `Write the scene\nin   the rain ${'x'.repeat(120)}`;
    addPromptHistory('flowBuild', long);
    addPromptHistory('flowBuild', 'A short one');
    addPromptHistory('flowBranch', 'Other scope');
    const onSelect = vi.fn();
    render(<PromptHistoryButton scope="flowBuild" onSelect={onSelect} />);
    fireEvent.click(toggle());
    expect(toggle().getAttribute('aria-expanded')).toBe('true');
    const options = screen.getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual(['A short one', `Write the scene in the rain ${'x'.repeat(72)}…`]);
    fireEvent.click(options[1]);
    expect(onSelect).toHaveBeenLastCalledWith(long);
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(toggle());
    fireEvent.keyDown(screen.getAllByRole('option')[0], { key: 'Enter' });
    expect(onSelect).toHaveBeenLastCalledWith('A short one');
  });

  it('delete removes the entry and keeps the pop-up open; a press outside closes it; an empty scope says so', () => {
    addPromptHistory('entityGenerator', 'Only one');
    const onSelect = vi.fn();
    render(<PromptHistoryButton scope="entityGenerator" onSelect={onSelect} />);
    fireEvent.click(toggle());
    const option = screen.getByRole('option');
    fireEvent.click(within(option).getByRole('button', { name: 'Delete this prompt' }));
    expect(onSelect).not.toHaveBeenCalled();
    expect(listPromptHistory('entityGenerator')).toEqual([]);
    expect(screen.getByRole('listbox').textContent).toBe('No saved prompts yet.');
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});
