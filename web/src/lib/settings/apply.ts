/** Applies a settings record to the page: language, theme, density and text sizes. */
import { changeLanguage, currentLanguage, isSupportedLanguage } from '@/i18n';
import type { AppSettings, ThemeSetting } from './types';

export type ResolvedTheme = 'dark' | 'light';

const DARK_QUERY = '(prefers-color-scheme: dark)';

function prefersDark(): boolean {
  try {
    return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

export function resolveTheme(theme: ThemeSetting, dark: boolean = prefersDark()): ResolvedTheme {
  if (theme === 'system') return dark ? 'dark' : 'light';
  return theme === 'light' ? 'light' : 'dark';
}

/** Puts the resolved theme on the root element (class and colour scheme). */
export function applyTheme(theme: ThemeSetting): ResolvedTheme {
  const resolved = resolveTheme(theme);
  if (typeof document === 'undefined') return resolved;
  const root = document.documentElement;
  root.classList.remove('dark', 'light');
  root.classList.add(resolved);
  root.style.colorScheme = resolved;
  return resolved;
}

/**
 * Follows the theme setting: applies it now and, while it is "system", again
 * whenever the operating system's preference changes. Returns the stop function.
 */
export function followThemeSetting(theme: ThemeSetting, onChange?: (resolved: ResolvedTheme) => void): () => void {
  onChange?.(applyTheme(theme));
  if (theme !== 'system' || typeof window === 'undefined' || typeof window.matchMedia !== 'function') return () => {};
  const query = window.matchMedia(DARK_QUERY);
  const listener = () => {
    const resolved = applyTheme('system');
    onChange?.(resolved);
  };
  query.addEventListener('change', listener);
  return () => query.removeEventListener('change', listener);
}

export function applySettings(settings: AppSettings): void {
  if (isSupportedLanguage(settings.language) && currentLanguage() !== settings.language) {
    void changeLanguage(settings.language).catch(() => undefined);
  }
  applyTheme(settings.theme);
  if (typeof document === 'undefined') return;
  const root = document.documentElement;
  root.setAttribute('data-ui-density', settings.appearance.uiDensity);
  root.setAttribute('data-base-text-size', settings.appearance.baseTextSize);
  root.setAttribute('data-editor-text-size', settings.appearance.editorTextSize);
}
