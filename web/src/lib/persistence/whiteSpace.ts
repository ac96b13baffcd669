/**
 * Names on disk: the white-space set and the folder-name rule shared with the
 * native side (which derives identical variable-set paths). White space is
 * Unicode White_Space: U+0085 is white space, U+FEFF is not.
 */

export const WHITE_SPACE_CHARS =
  '\t\n\u000b\f\r \u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000';

const WHITE = new Set(Array.from(WHITE_SPACE_CHARS));
const FORBIDDEN = new Set(Array.from('<>:"/\\|?*'));

export function isWhiteSpace(ch: string): boolean {
  return WHITE.has(ch);
}

export function trimWhiteSpace(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && WHITE.has(text[start]!)) start += 1;
  while (end > start && WHITE.has(text[end - 1]!)) end -= 1;
  return text.slice(start, end);
}

export function removeWhiteSpace(text: string): string {
  let out = '';
  for (const ch of text) if (!WHITE.has(ch)) out += ch;
  return out;
}

/** The first `limit` UTF-16 units, one fewer when the cut would split a surrogate pair. */
export function cutUtf16(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const last = text.charCodeAt(limit - 1);
  const next = text.charCodeAt(limit);
  if (last >= 0xd800 && last <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) return text.slice(0, limit - 1);
  return text.slice(0, limit);
}

/**
 * Sanitised folder name: trim white space; controls U+0000..U+001F and
 * <>:"/\|?* become "_"; each other run of white space becomes one space;
 * trailing dots and spaces removed; cut to 80 UTF-16 units (never splitting a
 * surrogate pair); `fallback` when nothing is left.
 */
export function sanitizeDiskName(name: string, fallback: string, limit = 80): string {
  const trimmed = trimWhiteSpace(name);
  if (trimmed === '') return fallback;
  let out = '';
  let inWhite = false;
  for (const ch of trimmed) {
    const code = ch.codePointAt(0)!;
    if (code < 0x20 || FORBIDDEN.has(ch)) {
      out += '_';
      inWhite = false;
    } else if (WHITE.has(ch)) {
      if (!inWhite) out += ' ';
      inWhite = true;
    } else {
      out += ch;
      inWhite = false;
    }
  }
  let end = out.length;
  while (end > 0 && (out[end - 1] === ' ' || out[end - 1] === '.')) end -= 1;
  const cut = cutUtf16(out.slice(0, end), limit);
  return cut === '' ? fallback : cut;
}

/** Folder of an imported project ("Untitled" when nothing usable is left). */
export function projectFolderName(name: string): string {
  return sanitizeDiskName(name, 'Untitled');
}
