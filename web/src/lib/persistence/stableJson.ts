/**
 * The one text form of every JSON file of a project folder and of the
 * single-file export: keys sorted by UTF-16 code units (array-index keys
 * first, in numeric order, as every JS object holds them), two-space indent,
 * one final line feed. The same value always gives the same bytes.
 */

function sortedCopy(value: unknown): unknown {
  if (value !== null && typeof value === 'object') {
    const withJson = value as { toJSON?: () => unknown };
    if (typeof withJson.toJSON === 'function') return sortedCopy(withJson.toJSON());
    if (Array.isArray(value)) {
      const out = new Array<unknown>(value.length);
      for (let i = 0; i < value.length; i += 1) out[i] = i in value ? sortedCopy(value[i]) : undefined;
      return out;
    }
    const source = value as Record<string, unknown>;
    const out: Record<string, unknown> = {};
    for (const key of Object.keys(source).sort()) {
      // An own property even for "__proto__": a plain assignment would change
      // the copy's prototype and drop the member from the file.
      Object.defineProperty(out, key, {
        value: sortedCopy(source[key]),
        enumerable: true,
        writable: true,
        configurable: true,
      });
    }
    return out;
  }
  return value;
}

export function stableJson(value: unknown): string {
  const text = JSON.stringify(sortedCopy(value), null, 2);
  return `${text ?? 'null'}\n`;
}
