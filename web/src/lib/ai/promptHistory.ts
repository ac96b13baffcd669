/**
 * Prompts the writer submitted to the one-shot AI fields, per field scope,
 * newest first. Kept in the web view's local storage for this machine,
 * shared by all projects, never in a project.
 */
import { makeId } from '@/lib/model/ids';

export const PROMPT_HISTORY_KEY = 'quillmark:promptHistory';
export const PROMPT_HISTORY_LIMIT = 20;

export interface PromptHistoryEntry { id: string; text: string; updatedAt: string }
type HistoryMap = Record<string, PromptHistoryEntry[]>;

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function readMap(): HistoryMap {
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage()?.getItem(PROMPT_HISTORY_KEY) ?? '');
  } catch {
    return {};
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
  const out: HistoryMap = {};
  for (const [scope, list] of Object.entries(parsed as Record<string, unknown>)) {
    if (!Array.isArray(list)) continue;
    out[scope] = list.filter((e): e is PromptHistoryEntry =>
      e !== null && typeof e === 'object' && typeof e.id === 'string' && typeof e.text === 'string' && typeof e.updatedAt === 'string');
  }
  return out;
}

function writeMap(map: HistoryMap): void {
  try {
    storage()?.setItem(PROMPT_HISTORY_KEY, JSON.stringify(map));
  } catch {
    // a full or missing storage only loses the history
  }
}

export function listPromptHistory(scope: string): PromptHistoryEntry[] {
  return readMap()[scope] ?? [];
}

export function addPromptHistory(scope: string, text: string): PromptHistoryEntry[] {
  const trimmed = text.trim();
  if (trimmed === '') return listPromptHistory(scope);
  const map = readMap();
  const rest = (map[scope] ?? []).filter((e) => e.text !== trimmed);
  map[scope] = [{ id: makeId('prompt'), text: trimmed, updatedAt: new Date().toISOString() }, ...rest].slice(0, PROMPT_HISTORY_LIMIT);
  writeMap(map);
  return map[scope];
}

export function removePromptHistory(scope: string, id: string): PromptHistoryEntry[] {
  const map = readMap();
  map[scope] = (map[scope] ?? []).filter((e) => e.id !== id);
  writeMap(map);
  return map[scope];
}

export function promptHistoryPreview(text: string): string {
  const line = text.replace(/\s+/g, ' ').trim();
  return line.length > 100 ? `${line.slice(0, 100).trimEnd()}…` : line;
}
