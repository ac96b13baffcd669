/**
 * The theme actually shown, "dark" or "light": one value for the whole page.
 * It follows the theme setting, and while that is "system" the operating
 * system's preference, live; each change is applied to the document root
 * (class and colour scheme) and published here, so the root, the flow
 * canvas, the cards and the sketches never disagree.
 */
import { create } from 'zustand';
import { followThemeSetting, resolveTheme, type ResolvedTheme } from '@/lib/settings/apply';
import type { ThemeSetting } from '@/lib/settings/types';
import { useSettingsStore } from './settingsStore';

const useThemeStore = create<{ resolved: ResolvedTheme }>(() => ({
  resolved: resolveTheme(useSettingsStore.getState().settings.theme),
}));

let following: ThemeSetting | null = null;
let stopFollowing: () => void = () => {};

function follow(setting: ThemeSetting): void {
  if (setting === following) return;
  following = setting;
  stopFollowing();
  stopFollowing = followThemeSetting(setting, (resolved) => useThemeStore.setState({ resolved }));
}

follow(useSettingsStore.getState().settings.theme);
useSettingsStore.subscribe((state) => follow(state.settings.theme));

/** The theme shown, "dark" or "light". */
export function useResolvedTheme(): ResolvedTheme {
  return useThemeStore((s) => s.resolved);
}

/** The theme shown, outside React. */
export function resolvedTheme(): ResolvedTheme {
  return useThemeStore.getState().resolved;
}
