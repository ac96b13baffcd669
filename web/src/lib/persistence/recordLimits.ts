/**
 * The bounds a project record must keep to be opened: a file nested deeper
 * than the editor's recursive steps can follow, or larger than it can hold,
 * is refused with an error that names it instead of failing somewhere later.
 */

/** Nesting of objects and arrays, as for arguments from the page and merge files. */
export const MAX_RECORD_DEPTH = 128;
/** Bytes of one record file (a flow, an entity, the manifest…); a text of more characters is larger still. */
export const MAX_RECORD_FILE_BYTES = 128 * 1024 * 1024;

export type ProjectFileErrorCode = 'PROJECT_FILE_TOO_DEEP' | 'PROJECT_FILE_TOO_LARGE';

export class ProjectFileError extends Error {
  constructor(
    readonly code: ProjectFileErrorCode,
    /** The file's path inside the project folder; null for a project kept in browser storage. */
    readonly file: string | null,
  ) {
    super(file === null ? code : `${code}: ${file}`);
    this.name = 'ProjectFileError';
  }
}

export function isProjectFileError(value: unknown): value is ProjectFileError {
  return value instanceof ProjectFileError;
}

/** Whether the JSON text nests objects and arrays deeper than `limit` (strings are skipped). */
export function jsonNestingExceeds(text: string, limit: number = MAX_RECORD_DEPTH): boolean {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) i += 1; // backslash: skip the escaped character
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) {
      inString = true;
    } else if (c === 0x5b || c === 0x7b) {
      depth += 1;
      if (depth > limit) return true;
    } else if (c === 0x5d || c === 0x7d) {
      depth -= 1;
    }
  }
  return false;
}

/** Whether a parsed value nests objects and arrays deeper than `limit`; iterative, so any depth is safe. */
export function valueNestingExceeds(value: unknown, limit: number = MAX_RECORD_DEPTH): boolean {
  const stack: Array<[unknown, number]> = [[value, 0]];
  const seen = new Set<object>();
  while (stack.length > 0) {
    const [item, depth] = stack.pop()!;
    if (item === null || typeof item !== 'object' || seen.has(item)) continue;
    if (depth + 1 > limit) return true;
    seen.add(item);
    for (const child of Array.isArray(item) ? item : Object.values(item)) {
      if (child !== null && typeof child === 'object') stack.push([child, depth + 1]);
    }
  }
  return false;
}

/** Refuses a record file's text that is too large or nested too deep, naming the file. */
export function checkRecordText(file: string, text: string): void {
  if (text.length > MAX_RECORD_FILE_BYTES) throw new ProjectFileError('PROJECT_FILE_TOO_LARGE', file);
  if (jsonNestingExceeds(text)) throw new ProjectFileError('PROJECT_FILE_TOO_DEEP', file);
}
