// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import en from '@/i18n/locales/en/git.json';
import {
  defaultDraftName,
  draftActions,
  draftNameFromBranch,
  draftRecordKey,
  draftSlug,
  makeDraftName,
  readDraftRecord,
  writeDraftRecord,
} from './drafts';
import { gitErrorMessage, gitResultErrorMessage, mergeFailurePhase, type Translate } from './messages';

/** The English git table as a translation function (with i18next's defaultValue). */
const t: Translate = (key, options) => {
  const parts = key.split('.');
  let value: unknown = parts[0] === 'git' ? en : undefined;
  for (const part of parts.slice(1)) value = (value as Record<string, unknown> | undefined)?.[part];
  if (typeof value === 'string') return value;
  return (options?.defaultValue as string | undefined) ?? key;
};

describe('Draft names', () => {
  const noon = new Date(2026, 2, 5, 9, 7);
  it.each([
    ['', 'en', 'Untitled Draft — 2026-03-05 09:07', 'quillmark/untitled-draft-2026-03-05-09-07-abcdef123456'],
    ['  ', 'hu-HU', 'Névtelen vázlat — 2026-03-05 09:07', 'quillmark/nevtelen-vazlat-2026-03-05-09-07-abcdef123456'],
    ["  Anna's scenes ", 'en', "Anna's scenes", 'quillmark/anna-s-scenes-abcdef123456'],
    ['Éjféli jelenet', 'hu', 'Éjféli jelenet', 'quillmark/ejfeli-jelenet-abcdef123456'],
    ['!!! ???', 'en', '!!! ???', 'quillmark/draft-abcdef123456'],
    ['日本語', 'en', '日本語', 'quillmark/draft-abcdef123456'],
  ])('%j (%s)', (typed, language, displayName, branch) => {
    expect(makeDraftName(typed, language, 'ABCDEF123456', noon)).toEqual({ displayName, branch });
  });

  it('cuts at 40 characters and never ends with "-"', () => {
    const slug = draftSlug('a'.repeat(39) + ' bcd', 'draft', 40);
    expect(slug).toBe('a'.repeat(39));
    expect(draftSlug('x'.repeat(50), 'draft', 40)).toHaveLength(40);
  });

  it('falls back for an empty suffix', () => {
    expect(makeDraftName('a', 'en', '---').branch).toBe('quillmark/a-local');
  });

  it('pads the default name', () => {
    expect(defaultDraftName('en', new Date(2026, 11, 31, 23, 59))).toBe('Untitled Draft — 2026-12-31 23:59');
  });

  it.each([
    ['quillmark/anna-scenes-1a2b3c4d5e6f', 'Anna scenes'],
    ['quillmark/-abcdef', 'Draft'],
    ['quillmark/big--fight-ABCDEF', 'Big fight'],
    ['quillmark/x-12345', 'X 12345'],
    ['feature/y', 'Feature/y'],
  ])('draftNameFromBranch(%j) = %j', (branch, name) => {
    expect(draftNameFromBranch(branch)).toBe(name);
  });
});

describe('Draft records', () => {
  afterEach(() => localStorage.clear());
  const key = draftRecordKey('/work/my story', 'quillmark/a-b');

  it('uses the versioned, encoded key', () => {
    expect(key).toBe('quillmark:draft-meta:v1:%2Fwork%2Fmy%20story:quillmark%2Fa-b');
  });

  it('round-trips a record', () => {
    writeDraftRecord('/work/my story', 'quillmark/a-b', { displayName: 'Anna', phase: 'submitted' });
    expect(JSON.parse(localStorage.getItem(key)!)).toEqual({ version: 1, displayName: 'Anna', phase: 'submitted' });
    expect(readDraftRecord('/work/my story', 'quillmark/a-b')).toEqual({ version: 1, displayName: 'Anna', phase: 'submitted' });
  });

  it.each([
    ['not json', '{'],
    ['a list', '[]'],
    ['version 2', JSON.stringify({ version: 2, displayName: 'A', phase: 'active' })],
    ['closed phase', JSON.stringify({ version: 1, displayName: 'A', phase: 'closed' })],
    ['name not text', JSON.stringify({ version: 1, displayName: 3, phase: 'active' })],
  ])('ignores %s', (_label, raw) => {
    localStorage.setItem(key, raw);
    expect(readDraftRecord('/work/my story', 'quillmark/a-b')).toBeNull();
  });
});

describe('draftActions', () => {
  const repo = (branch: string | null) => ({ isRepo: true, branch });
  it.each([
    ['no status', null, null, false, []],
    ['not a repository', { isRepo: false, branch: null }, null, false, []],
    ['main', repo('main'), null, false, ['newDraft']],
    ['Draft without record', repo('quillmark/a-123456'), null, false, ['save', 'update', 'submit']],
    ['review opened', repo('quillmark/a-123456'), { version: 1, displayName: 'A', phase: 'active' }, true, ['save', 'update', 'reopenReview', 'confirmSubmission']],
    ['submitted', repo('quillmark/a-123456'), { version: 1, displayName: 'A', phase: 'submitted' }, true, ['save', 'update', 'close']],
    ['other case prefix', repo('Quillmark/a'), null, false, ['newDraft']],
  ] as const)('%s', (_label, status, record, opened, expected) => {
    expect(draftActions(status, record as never, opened)).toEqual(expected);
  });
});

describe('panel messages', () => {
  const codes = Object.keys(en.errors).filter((code) => /^[A-Z][A-Z0-9_]*$/.test(code) && code !== 'DRAFT_CLOSE_RELOAD_FAILED');
  it.each(codes)('bare %s shows its own text', (code) => {
    const message = gitErrorMessage(t, code);
    expect(message.text).toBe((en.errors as Record<string, string>)[code]);
    expect(message.details).toBe(code);
  });

  it.each([
    ['STALE_PROJECT_WRITE', 'commandFailed'],
    ['PROJECT_RELOAD_FAILED', 'commandFailed'],
    ['GIT_PUBLISH_FAILED', 'commandFailed'],
    ['DRAFT_REMOTE_LOCKED', 'commandFailed'],
    ['GIT_NOT_FOUND: No such file or directory', 'commandFailed'],
    ['NOT_A_DRAFT: detail', 'commandFailed'],
    ['fatal: something odd', 'commandFailed'],
    ['MERGE_PUSH_FAILED: network down', 'MERGE_PUSH_FAILED'],
    ['MERGE_PUSH_FAILED: ! [rejected] main -> main (fetch first)', 'pushRejected'],
    ['REMOTE_NOT_EMPTY', 'remoteNotEmpty'],
    ['fatal: Authentication failed for https://x', 'authFailed'],
    ['Permission denied (publickey). ! [rejected]', 'authFailed'],
    ['remote: Repository not found.', 'repoNotFound'],
    ['nothing to commit, working tree clean', 'nothingToCommit'],
  ])('%j shows %s', (text, key) => {
    const message = gitErrorMessage(t, new Error(text));
    expect(message.text).toBe((en.errors as Record<string, string>)[key]);
    expect(message.details).toBe(text);
  });

  it('reads a result from stderr, else stdout', () => {
    expect(gitResultErrorMessage(t, { success: false, stderr: '', stdout: 'REMOTE_NOT_EMPTY' })).toMatchObject({
      code: 'remoteNotEmpty',
      details: 'REMOTE_NOT_EMPTY',
    });
    expect(gitResultErrorMessage(t, { success: false, stderr: 'OUTSIDE_CHANGES', stdout: 'x' }).details).toBe('OUTSIDE_CHANGES');
  });

  it.each([
    ['PROJECT_RELOAD_FAILED', 'reload_failed'],
    ['MERGE_PUSH_FAILED: timeout', 'push_failed'],
    ['MERGE_PUSH_FAILED: ! [remote rejected] quillmark/x -> quillmark/x (pre-receive hook declined)', 'push_failed'],
    ['MERGE_IN_PROGRESS', 'genuine'],
  ])('mergeFailurePhase(%j) = %s', (text, phase) => {
    expect(mergeFailurePhase(new Error(text))).toBe(phase);
  });
});
