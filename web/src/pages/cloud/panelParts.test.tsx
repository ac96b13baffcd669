// @vitest-environment jsdom
import '@/i18n';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AuthorIdentityDialog, interruptedCheckShown } from './panelParts';

afterEach(cleanup);

describe('the interrupted-update notice', () => {
  it.each([
    ['a save or update holding the lock', 'checking', false, 'idle', false],
    ['an update preparing its own merge', 'checking', false, 'preparing', false],
    ['opening a folder that is in the middle of a merge', 'checking', true, 'idle', true],
    ['checking before Continue or Undo', 'checking', false, 'recovery', true],
    ['a failed reload keeps the notice and its retry', 'reload_failed', false, 'idle', true],
    ['nothing locked', undefined, false, 'idle', false],
    ['a genuine update waiting for decisions', 'genuine', true, 'resolving', false],
  ])('%s', (_name, phase, mergeInProgress, mergeState, shown) => {
    expect(interruptedCheckShown(phase, mergeInProgress, mergeState)).toBe(shown);
  });
});

describe('AuthorIdentityDialog', () => {
  const required = () => screen.queryByText('Enter both your name and email.');

  it('asks for both fields only after a first attempt, and saves once both are given', () => {
    const onSave = vi.fn();
    render(<AuthorIdentityDialog identity={{ name: '', email: '', configuredLocally: false }} busy={false} onSave={onSave} onCancel={() => undefined} />);
    const nameField = document.querySelector('input[name="authorName"]')!;
    const emailField = document.querySelector('input[name="authorEmail"]')!;
    const save = screen.getByRole('button', { name: 'Save and continue' }) as HTMLButtonElement;
    // freshly opened: no warning yet, and nothing to save
    expect([required(), save.disabled]).toEqual([null, true]);
    fireEvent.change(nameField, { target: { value: ' Anna ' } });
    expect(required()).toBeNull();
    // the name field left (or Enter pressed) with the email still blank
    fireEvent.blur(nameField);
    expect(required()).not.toBeNull();
    fireEvent.keyDown(emailField, { key: 'Enter' });
    expect(onSave).not.toHaveBeenCalled();
    fireEvent.change(emailField, { target: { value: 'anna@example.com' } });
    expect([required(), save.disabled]).toEqual([null, false]);
    fireEvent.keyDown(emailField, { key: 'Enter' });
    expect(onSave).toHaveBeenCalledWith({ name: 'Anna', email: 'anna@example.com' });
  });

  it('shows no warning for an identity that arrives filled', () => {
    render(<AuthorIdentityDialog identity={{ name: 'Anna', email: 'anna@example.com', configuredLocally: false }} busy={false} onSave={vi.fn()} onCancel={() => undefined} />);
    fireEvent.blur(document.querySelector('input[name="authorName"]')!);
    expect(required()).toBeNull();
  });
});
