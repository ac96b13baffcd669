/** The markup of rich-text fields: <Style>…</> with nesting, and the editor's wrap of a selection. */
export const richTextStyles = [
  'Red',
  'Orange',
  'Yellow',
  'Green',
  'Blue',
  'Purple',
  'Small',
  'Medium',
  'Large',
  'Bold',
  'Italic',
  'Important',
] as const;
export type RichTextStyle = (typeof richTextStyles)[number];

const KNOWN: ReadonlySet<string> = new Set(richTextStyles);

export interface RichTextRun {
  text: string;
  styles: RichTextStyle[];
}

/** Runs of text with the styles open over them; unknown tags stay text, a stray "</>" is dropped. */
export function parseRichTextRuns(markup: string): RichTextRun[] {
  const runs: RichTextRun[] = [];
  const stack: RichTextStyle[] = [];
  let pending = '';
  const flush = () => {
    if (pending !== '') runs.push({ text: pending, styles: stack.slice() });
    pending = '';
  };
  const tag = /<\/>|<([A-Za-z][A-Za-z0-9_]*)>/g;
  let last = 0;
  for (let m = tag.exec(markup); m !== null; m = tag.exec(markup)) {
    pending += markup.slice(last, m.index);
    last = m.index + m[0].length;
    if (m[1] === undefined) {
      flush();
      stack.pop();
    } else if (KNOWN.has(m[1])) {
      flush();
      stack.push(m[1] as RichTextStyle);
    } else {
      pending += m[0];
    }
  }
  pending += markup.slice(last);
  flush();
  return runs;
}

/** The text with the selection wrapped in the style, and the wrapped text's new selection. */
export function wrapRichTextSelection(
  text: string,
  start: number,
  end: number,
  style: RichTextStyle,
): { text: string; selectionStart: number; selectionEnd: number } {
  const s = Math.min(Math.max(0, start), text.length);
  const e = Math.min(Math.max(s, end), text.length);
  const open = `<${style}>`;
  const selected = text.slice(s, e);
  return {
    text: `${text.slice(0, s)}${open}${selected}</>${text.slice(e)}`,
    selectionStart: s + open.length,
    selectionEnd: s + open.length + selected.length,
  };
}
