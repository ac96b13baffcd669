/**
 * Identifiers of project records: a kind prefix, "_" and a random part.
 * The random part is a version-4 UUID from the platform's secure source, or,
 * where there is none, up to 10 base-36 characters of a non-cryptographic
 * random number. Ids are opaque: nothing parses them.
 */
export type IdPrefix =
  | 'proj'
  | 'flow'
  | 'node'
  | 'edge'
  | 'gio'
  | 'tmpl'
  | 'entity'
  | 'varset'
  | 'var'
  | 'folder'
  | 'asset'
  | 'story'
  | 'story-connection'
  | 'story-thread'
  | 'sk'
  | 'sklayer'
  | 'skel'
  | 'mcp'
  | 'aicloud'
  | 'ailocal'
  | 'prompt'
  | 'chat'
  | '';

function randomPart(): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (c && typeof c.randomUUID === 'function') {
    try {
      return c.randomUUID();
    } catch {
      // fall through to the fallback (insecure contexts throw)
    }
  }
  return fallbackRandomPart();
}

/** Up to 10 base-36 characters taken after "0." of a random number. */
export function fallbackRandomPart(random: () => number = Math.random): string {
  const text = random().toString(36);
  const dot = text.indexOf('.');
  const digits = dot >= 0 ? text.slice(dot + 1) : text;
  const part = digits.slice(0, 10);
  return part.length > 0 ? part : '0';
}

export function makeId(prefix: IdPrefix | string = ''): string {
  const random = randomPart();
  return prefix ? `${prefix}_${random}` : random;
}

/** Current time as ISO-8601 UTC text with milliseconds ("2026-07-06T12:00:00.000Z"). */
export function nowIso(): string {
  return new Date().toISOString();
}
