/**
 * Drafts on the page side: branch names made from what the writer typed,
 * names shown for branches, the record this computer keeps about a Draft,
 * and which buttons the Draft card offers.
 */
import type { GitStatus } from './commands';

export const DRAFT_PREFIX = 'quillmark/';

export function isDraftBranch(branch: string | null | undefined): branch is string {
  return typeof branch === 'string' && branch.startsWith(DRAFT_PREFIX);
}

export function draftSlug(text: string, fallback: string, limit: number): string {
  const slug = text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, limit)
    .replace(/-+$/, '');
  return slug === '' ? fallback : slug;
}

/** Twelve characters that keep two Drafts of the same name apart. */
export function draftSuffix(): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  if (uuid) return uuid.replace(/-/g, '').slice(0, 12);
  let random = '';
  for (let i = 0; i < 4; i += 1) random += Math.floor(Math.random() * 36).toString(36);
  return `${Date.now().toString(36)}${random}`;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** The name of a Draft the writer did not name: a fixed title and the local time. */
export function defaultDraftName(language: string, now: Date = new Date()): string {
  const title = language.toLowerCase().startsWith('hu') ? 'Névtelen vázlat' : 'Untitled Draft';
  const date = `${String(now.getFullYear()).padStart(4, '0')}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  return `${title} — ${date} ${pad(now.getHours())}:${pad(now.getMinutes())}`;
}

export interface NewDraftName {
  displayName: string;
  branch: string;
}

export function makeDraftName(typed: string, language: string, suffix: string = draftSuffix(), now?: Date): NewDraftName {
  const trimmed = typed.trim();
  const displayName = trimmed === '' ? defaultDraftName(language, now) : trimmed;
  return { displayName, branch: `${DRAFT_PREFIX}${draftSlug(displayName, 'draft', 40)}-${draftSlug(suffix, 'local', 12)}` };
}

export function draftNameFromBranch(branch: string): string {
  let text = branch.startsWith(DRAFT_PREFIX) ? branch.slice(DRAFT_PREFIX.length) : branch;
  text = text.replace(/-[A-Za-z0-9]{6,12}$/, '').replace(/-+/g, ' ').trim();
  if (text === '') return 'Draft';
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export type DraftPhase = 'active' | 'submitted';

export interface DraftRecord {
  version: 1;
  displayName: string;
  phase: DraftPhase;
}

const RECORD_VERSION = 1;

export function draftRecordKey(repoRoot: string, branch: string): string {
  return `quillmark:draft-meta:v${RECORD_VERSION}:${encodeURIComponent(repoRoot)}:${encodeURIComponent(branch)}`;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readDraftRecord(repoRoot: string, branch: string): DraftRecord | null {
  try {
    const raw = storage()?.getItem(draftRecordKey(repoRoot, branch));
    if (raw == null) return null;
    const value: unknown = JSON.parse(raw);
    if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
    const record = value as Record<string, unknown>;
    if (record.version !== RECORD_VERSION || typeof record.displayName !== 'string') return null;
    if (record.phase !== 'active' && record.phase !== 'submitted') return null;
    return { version: 1, displayName: record.displayName, phase: record.phase };
  } catch {
    return null;
  }
}

export function writeDraftRecord(repoRoot: string, branch: string, record: Omit<DraftRecord, 'version'>): DraftRecord {
  const value: DraftRecord = { version: 1, displayName: record.displayName, phase: record.phase };
  try {
    storage()?.setItem(draftRecordKey(repoRoot, branch), JSON.stringify(value));
  } catch {
    // a storage that cannot be written keeps the record for this panel only
  }
  return value;
}

export function removeDraftRecord(repoRoot: string, branch: string): void {
  try {
    storage()?.removeItem(draftRecordKey(repoRoot, branch));
  } catch {
    // nothing to remove
  }
}

export type DraftAction = 'newDraft' | 'save' | 'update' | 'submit' | 'reopenReview' | 'confirmSubmission' | 'close';

export function draftActions(
  status: Pick<GitStatus, 'isRepo' | 'branch'> | null,
  record: DraftRecord | null,
  reviewOpened: boolean,
): DraftAction[] {
  if (!status?.isRepo) return [];
  if (!isDraftBranch(status.branch)) return ['newDraft'];
  if (record?.phase === 'submitted') return ['save', 'update', 'close'];
  if (reviewOpened) return ['save', 'update', 'reopenReview', 'confirmSubmission'];
  return ['save', 'update', 'submit'];
}
