// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildDialogueScript, printAudioScript } from './scriptExport';
import { FIXTURE_NOW, fixtureProject } from './scriptFixture';

/** Stubs the frame window's focus and print as soon as the frame joins the page. */
function stubFrames(print: () => void): void {
  const append = document.body.appendChild.bind(document.body);
  vi.spyOn(document.body, 'appendChild').mockImplementation(<T extends Node>(node: T): T => {
    const added = append(node);
    if (node instanceof HTMLIFrameElement) Object.assign(node.contentWindow!, { focus: () => {}, print });
    return added;
  });
}

describe('printAudioScript', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it('prints from a hidden frame after 250 ms and removes it when printing ends', () => {
    vi.useFakeTimers();
    const print = vi.fn();
    stubFrames(print);
    printAudioScript(buildDialogueScript(fixtureProject(), FIXTURE_NOW));
    const frame = document.querySelector('iframe')!;
    expect(frame.getAttribute('aria-hidden')).toBe('true');
    expect(frame.contentDocument!.querySelectorAll('section.scene')).toHaveLength(2);
    vi.advanceTimersByTime(249);
    expect(print).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(print).toHaveBeenCalledTimes(1);
    frame.contentWindow!.dispatchEvent(new Event('afterprint'));
    expect(document.querySelector('iframe')).toBeNull();
  });

  it('removes the frame after a minute when printing never reports its end', () => {
    vi.useFakeTimers();
    stubFrames(() => {});
    printAudioScript(buildDialogueScript(fixtureProject(), FIXTURE_NOW));
    vi.advanceTimersByTime(59_999);
    expect(document.querySelector('iframe')).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(document.querySelector('iframe')).toBeNull();
  });
});
