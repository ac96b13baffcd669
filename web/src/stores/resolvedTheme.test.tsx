// @vitest-environment jsdom
import { afterAll, describe, expect, it, vi } from 'vitest';
import { act, render } from '@testing-library/react';

// The operating system's dark-mode preference, switchable by the test; it
// must exist before the theme module loads.
const system = vi.hoisted(() => {
  const listeners = new Set<() => void>();
  const state = { dark: true, listeners };
  const query = {
    get matches() {
      return state.dark;
    },
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
  return {
    state,
    set(dark: boolean) {
      state.dark = dark;
      for (const fn of [...listeners]) fn();
    },
  };
});

import { useSettingsStore } from './settingsStore';
import { resolvedTheme, useResolvedTheme } from './resolvedTheme';

afterAll(() => useSettingsStore.setState({ settings: { ...useSettingsStore.getState().settings, theme: 'dark' } }));

const setTheme = (theme: 'dark' | 'light' | 'system') =>
  act(() => useSettingsStore.setState({ settings: { ...useSettingsStore.getState().settings, theme } }));

describe('the theme shown', () => {
  it('is one value for the root and every view, following "System" live', () => {
    const seen: string[] = [];
    function CanvasProbe() {
      seen.push(useResolvedTheme());
      return null;
    }
    render(<CanvasProbe />);
    setTheme('system');
    act(() => system.set(true));
    expect([resolvedTheme(), seen.at(-1), document.documentElement.className]).toEqual(['dark', 'dark', 'dark']);

    act(() => system.set(false));
    expect([resolvedTheme(), seen.at(-1), document.documentElement.className]).toEqual(['light', 'light', 'light']);
    expect(document.documentElement.style.colorScheme).toBe('light');

    // A fixed choice stops following the system.
    setTheme('dark');
    act(() => system.set(false));
    expect([resolvedTheme(), seen.at(-1), document.documentElement.className]).toEqual(['dark', 'dark', 'dark']);
    expect(system.state.listeners.size).toBe(0);

    // Back on "System", the preference as it is now is read at once.
    setTheme('system');
    expect([resolvedTheme(), seen.at(-1)]).toEqual(['light', 'light']);
  });
});
