/**
 * What a card draws of its text. A card is drawn, measured and laid out with
 * every other card of the flow, so a text of megabytes would stall the whole
 * canvas: past a few screens' worth the card draws only the start, and the
 * full text is put into its text field when the writer edits it.
 */
export const CARD_TEXT_PREVIEW_CHARS = 1000;
export const CARD_TEXT_PREVIEW_LINES = 20;

export interface CardTextPreview {
  text: string;
  truncated: boolean;
}

export function cardTextPreview(text: string): CardTextPreview {
  let end = Math.min(text.length, CARD_TEXT_PREVIEW_CHARS);
  let lines = 0;
  for (let at = text.indexOf('\n'); at !== -1 && at < end; at = text.indexOf('\n', at + 1)) {
    lines += 1;
    if (lines >= CARD_TEXT_PREVIEW_LINES) {
      end = at;
      break;
    }
  }
  if (end >= text.length) return { text, truncated: false };
  // Never split a surrogate pair.
  const code = text.charCodeAt(end - 1);
  if (code >= 0xd800 && code <= 0xdbff) end -= 1;
  return { text: `${text.slice(0, end)}…`, truncated: true };
}
