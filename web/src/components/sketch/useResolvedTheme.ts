/** The resolved theme, following the system's preference while the setting is "system". */
import { useEffect, useState } from 'react';
import { resolveTheme, type ResolvedTheme } from '@/lib/settings/apply';
import { useSettingsStore } from '@/stores/settingsStore';

export function useResolvedTheme(): ResolvedTheme {
  const setting = useSettingsStore((s) => s.settings.theme);
  const [dark, setDark] = useState(() => resolveTheme('system') === 'dark');
  useEffect(() => {
    if (setting !== 'system' || typeof window.matchMedia !== 'function') return undefined;
    const query = window.matchMedia('(prefers-color-scheme: dark)');
    const listener = () => setDark(query.matches);
    setDark(query.matches);
    query.addEventListener('change', listener);
    return () => query.removeEventListener('change', listener);
  }, [setting]);
  return resolveTheme(setting, dark);
}
