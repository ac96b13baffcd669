import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { watchProjectFolder } from './watchProjectFolder';

function targets() {
  const win = new EventTarget();
  const doc = Object.assign(new EventTarget(), { visibilityState: 'visible' as DocumentVisibilityState });
  return { window: win as unknown as Window, document: doc as unknown as Document, doc };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('watchProjectFolder', () => {
  it('checks at once, every second, on focus and when the page becomes visible; stops cleanly', async () => {
    const t = targets();
    const check = vi.fn(async () => undefined);
    const stop = watchProjectFolder(check, t);
    await vi.advanceTimersByTimeAsync(0);
    expect(check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(3000);
    expect(check).toHaveBeenCalledTimes(4);
    t.window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(check).toHaveBeenCalledTimes(5);
    t.doc.visibilityState = 'hidden';
    t.doc.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(0);
    expect(check).toHaveBeenCalledTimes(5);
    t.doc.visibilityState = 'visible';
    t.doc.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(0);
    expect(check).toHaveBeenCalledTimes(6);
    stop();
    t.window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(5000);
    expect(check).toHaveBeenCalledTimes(6);
  });

  it('never runs two checks at once and survives a failing one', async () => {
    const t = targets();
    let release!: () => void;
    const check = vi
      .fn<() => Promise<void>>()
      .mockImplementationOnce(() => new Promise<void>((r) => (release = r)))
      .mockImplementationOnce(() => Promise.reject(new Error('READ_FAILED')))
      .mockImplementation(async () => undefined);
    const stop = watchProjectFolder(check, t);
    await vi.advanceTimersByTimeAsync(2500);
    expect(check).toHaveBeenCalledTimes(1);
    release();
    await vi.advanceTimersByTimeAsync(1000);
    await vi.advanceTimersByTimeAsync(1000);
    expect(check).toHaveBeenCalledTimes(3);
    stop();
  });
});
