import { describe, expect, it, vi } from 'vitest';
import { APP_OPENED_DAY_KEY, FIRST_LAUNCH_KEY, INSTALL_ID_KEY, captureUsageEvent, trackAppStart, type FetchLike } from './usage';

function memory() {
  const items = new Map<string, string>();
  return { items, getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v) };
}

function host(status: number) {
  const sent: { url: string; body: Record<string, unknown> }[] = [];
  const fetchImpl: FetchLike = vi.fn(async (url, init) => {
    sent.push({ url, body: JSON.parse(init.body) });
    return { ok: status >= 200 && status < 300 };
  });
  return { sent, fetchImpl };
}

describe('captureUsageEvent', () => {
  it('sends nothing and writes nothing when off, or with the empty key of this build', async () => {
    for (const options of [{ enabled: false, apiKey: 'k' }, { enabled: true }]) {
      const storage = memory();
      const h = host(200);
      expect(await captureUsageEvent('app_opened', { ...options, storage, fetchImpl: h.fetchImpl })).toBe(false);
      expect(h.sent).toEqual([]);
      expect(storage.items.size).toBe(0);
    }
  });

  it('posts the event with the install id to the capture path of the host', async () => {
    const storage = memory();
    const h = host(200);
    const ok = await captureUsageEvent(
      'export_completed',
      { enabled: true, apiKey: 'key', storage, fetchImpl: h.fetchImpl, host: 'https://h.example/', locale: 'en-GB', platform: 'Linux' },
      { export_type: 'unreal', locale: 'override' },
    );
    expect(ok).toBe(true);
    expect(h.sent[0].url).toBe('https://h.example/i/v0/e/');
    expect(h.sent[0].body).toEqual({
      api_key: 'key',
      event: 'export_completed',
      distinct_id: storage.items.get(INSTALL_ID_KEY),
      properties: { app_version: '0.8.1', is_dev: false, locale: 'override', platform: 'Linux', export_type: 'unreal' },
    });
  });

  it('reports a network failure as false and keeps the install id', async () => {
    const storage = memory();
    const ok = await captureUsageEvent('x', { enabled: true, apiKey: 'k', storage, fetchImpl: () => Promise.reject(new Error('offline')) });
    expect(ok).toBe(false);
    expect(storage.items.has(INSTALL_ID_KEY)).toBe(true);
  });
});

describe('trackAppStart', () => {
  it('sends first_launch once and app_opened once per UTC day', async () => {
    const storage = memory();
    const h = host(200);
    const opts = { enabled: true, apiKey: 'k', storage, fetchImpl: h.fetchImpl };
    await trackAppStart({ ...opts, now: new Date('2026-03-01T23:59:00Z') });
    await trackAppStart({ ...opts, now: new Date('2026-03-01T08:00:00Z') });
    await trackAppStart({ ...opts, now: new Date('2026-03-02T00:01:00Z') });
    expect(h.sent.map((s) => s.body.event)).toEqual(['first_launch', 'app_opened', 'app_opened']);
    expect(storage.items.get(FIRST_LAUNCH_KEY)).toBe('1');
    expect(storage.items.get(APP_OPENED_DAY_KEY)).toBe('2026-03-02');
  });

  it('leaves both flags unwritten when the host answers 500', async () => {
    const storage = memory();
    const h = host(500);
    await trackAppStart({ enabled: true, apiKey: 'k', storage, fetchImpl: h.fetchImpl });
    expect(h.sent).toHaveLength(2);
    expect(storage.items.has(FIRST_LAUNCH_KEY)).toBe(false);
    expect(storage.items.has(APP_OPENED_DAY_KEY)).toBe(false);
  });
});
