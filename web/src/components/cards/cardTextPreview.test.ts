import { describe, expect, it } from 'vitest';
import { CARD_TEXT_PREVIEW_CHARS, CARD_TEXT_PREVIEW_LINES, cardTextPreview } from './cardTextPreview';

describe('cardTextPreview', () => {
  it.each([
    ['empty', '', '', false],
    ['short', 'A line.\nAnother.', 'A line.\nAnother.', false],
    ['exactly the bound', 'x'.repeat(CARD_TEXT_PREVIEW_CHARS), 'x'.repeat(CARD_TEXT_PREVIEW_CHARS), false],
    ['one past the bound', 'x'.repeat(CARD_TEXT_PREVIEW_CHARS + 1), `${'x'.repeat(CARD_TEXT_PREVIEW_CHARS)}…`, true],
    ['many short lines', 'a\n'.repeat(100), `${'a\n'.repeat(CARD_TEXT_PREVIEW_LINES - 1)}a…`, true],
  ])('%s', (_name, text, shown, truncated) => {
    expect(cardTextPreview(text)).toEqual({ text: shown, truncated });
  });

  it('keeps a bounded preview of megabytes of text without splitting a character', () => {
    const text = `${'y'.repeat(CARD_TEXT_PREVIEW_CHARS - 1)}😀${'z'.repeat(8 * 1024 * 1024)}`;
    const preview = cardTextPreview(text);
    expect(preview.truncated).toBe(true);
    expect(preview.text.length).toBeLessThanOrEqual(CARD_TEXT_PREVIEW_CHARS + 1);
    expect(preview.text.endsWith('y…')).toBe(true);
  });
});
