// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { currentLanguage } from '@/i18n';
import { applySettings, resolveTheme } from './apply';
import { defaultSettings } from './normalize';

describe('applySettings', () => {
  it('puts theme, density and text sizes on the root element and switches the language', async () => {
    const s = defaultSettings();
    applySettings({ ...s, theme: 'light', language: 'hu', appearance: { uiDensity: 'compact', baseTextSize: 'large', editorTextSize: 'small' } });
    const root = document.documentElement;
    expect(root.classList.contains('light')).toBe(true);
    expect(root.classList.contains('dark')).toBe(false);
    expect(root.style.colorScheme).toBe('light');
    expect(root.getAttribute('data-ui-density')).toBe('compact');
    expect(root.getAttribute('data-base-text-size')).toBe('large');
    expect(root.getAttribute('data-editor-text-size')).toBe('small');
    await vi.waitFor(() => expect(currentLanguage()).toBe('hu'));
    applySettings(s);
    expect(root.classList.contains('dark')).toBe(true);
    await vi.waitFor(() => expect(currentLanguage()).toBe('en'));
  });

  it('resolves "system" from the colour-scheme preference', () => {
    expect(resolveTheme('system', true)).toBe('dark');
    expect(resolveTheme('system', false)).toBe('light');
    expect(resolveTheme('dark', false)).toBe('dark');
  });
});
