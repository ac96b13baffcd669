/**
 * Anonymous usage events, opt-in and off by default. This build carries an
 * empty ingestion key, so every attempt ends before anything is sent.
 */
export const USAGE_INGESTION_KEY = '';
export const USAGE_CAPTURE_HOST = 'https://eu.i.posthog.com';
export const APP_VERSION = '0.8.1';

export const INSTALL_ID_KEY = 'quillmark:telemetry:installId';
export const FIRST_LAUNCH_KEY = 'quillmark:telemetry:firstLaunchTracked';
export const APP_OPENED_DAY_KEY = 'quillmark:telemetry:appOpenedDay';

export interface UsageStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export type FetchLike = (url: string, init: { method: string; headers: Record<string, string>; body: string }) => Promise<{ ok: boolean }>;

export interface UsageOptions {
  enabled: boolean;
  apiKey?: string;
  storage?: UsageStorage | null;
  fetchImpl?: FetchLike | null;
  host?: string;
  appVersion?: string;
  locale?: string;
  platform?: string;
}

function pageStorage(): UsageStorage | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    return null;
  }
}

function pageFetch(): FetchLike | null {
  return typeof fetch === 'function' ? (fetch as unknown as FetchLike) : null;
}

function navigatorText(key: 'language' | 'platform'): string {
  try {
    const value = typeof navigator !== 'undefined' ? navigator[key] : undefined;
    return typeof value === 'string' && value !== '' ? value : 'unknown';
  } catch {
    return 'unknown';
  }
}

function newInstallId(): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return `install_${Date.now()}`;
}

function installId(storage: UsageStorage): string {
  const existing = storage.getItem(INSTALL_ID_KEY);
  if (existing) return existing;
  const id = newInstallId();
  storage.setItem(INSTALL_ID_KEY, id);
  return id;
}

/** Sends one event; true only when the service answered with a success status. */
export async function captureUsageEvent(
  event: string,
  options: UsageOptions,
  extra: Record<string, unknown> = {},
): Promise<boolean> {
  try {
    const key = options.apiKey !== undefined ? options.apiKey : USAGE_INGESTION_KEY;
    const storage = options.storage !== undefined ? options.storage : pageStorage();
    const send = options.fetchImpl !== undefined ? options.fetchImpl : pageFetch();
    if (!options.enabled || !key || !storage || !send) return false;
    const host = (options.host ?? USAGE_CAPTURE_HOST).replace(/\/$/, '');
    const body = {
      api_key: key,
      event,
      distinct_id: installId(storage),
      properties: {
        app_version: options.appVersion ?? APP_VERSION,
        is_dev: false,
        locale: options.locale ?? navigatorText('language'),
        platform: options.platform ?? navigatorText('platform'),
        ...extra,
      },
    };
    const response = await send(`${host}/i/v0/e/`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    return !!response && response.ok === true;
  } catch {
    return false;
  }
}

/** The start events: "first_launch" until one succeeds, "app_opened" once per UTC day. */
export async function trackAppStart(options: UsageOptions & { now?: Date }): Promise<void> {
  const storage = options.storage !== undefined ? options.storage : pageStorage();
  if (!storage) return;
  const opts = { ...options, storage };
  try {
    if (storage.getItem(FIRST_LAUNCH_KEY) !== '1') {
      if (await captureUsageEvent('first_launch', opts)) storage.setItem(FIRST_LAUNCH_KEY, '1');
    }
    const today = (options.now ?? new Date()).toISOString().slice(0, 10);
    if (storage.getItem(APP_OPENED_DAY_KEY) !== today) {
      if (await captureUsageEvent('app_opened', opts)) storage.setItem(APP_OPENED_DAY_KEY, today);
    }
  } catch {
    // usage reporting never disturbs the page
  }
}
