/**
 * The native side normalises remote URLs with its own WHATWG URL parser and
 * stores the result in origin fingerprints. This recomputes the URL rows of
 * the shared fixture with the platform's URL so that fixture and standard
 * cannot drift apart.
 */
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { repositoryRoot } from '@/platform/testing/qmCmdBackend';

interface Row {
  note: string;
  input: string;
  kind: 'url' | 'not-url' | 'path' | 'refused';
  accepted: boolean;
  normalized?: string | null;
}

const rows = (
  JSON.parse(readFileSync(path.join(repositoryRoot(), 'tests/fixtures/remote-urls.json'), 'utf8')) as { rows: Row[] }
).rows;

function parse(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

const WHITE = /^[\s\u0085]+|[\s\u0085]+$/g;

/** What the rules make of a URL that parses: accepted, and its normal form. */
function recompute(url: URL): { accepted: boolean; normalized: string | null } {
  const scheme = url.protocol.slice(0, -1);
  // The serialisation carries "//" exactly when the host is not null.
  const hasHost = url.href.startsWith(`${url.protocol}//`);
  if (scheme === 'file') {
    const accepted = url.hostname === '';
    return { accepted, normalized: accepted ? decodeURIComponent(url.pathname) : null };
  }
  if (!['ssh', 'http', 'https'].includes(scheme) || !hasHost) return { accepted: false, normalized: null };
  if (url.hostname === '') return { accepted: true, normalized: null };
  const copy = new URL(url.href);
  copy.password = '';
  if (scheme !== 'ssh') copy.username = '';
  copy.hash = '';
  return { accepted: true, normalized: copy.href };
}

describe('remote URL fixture', () => {
  it('covers every kind', () => {
    expect(new Set(rows.map((r) => r.kind))).toEqual(new Set(['url', 'not-url', 'path', 'refused']));
  });

  it.each(rows.filter((r) => r.kind === 'url').map((r) => [r.note, r] as const))('URL row: %s', (_note, row) => {
    const url = parse(row.input.replace(WHITE, ''));
    expect(url).not.toBeNull();
    expect(recompute(url!)).toEqual({ accepted: row.accepted, normalized: row.normalized ?? null });
  });

  it.each(rows.filter((r) => r.kind === 'not-url' || r.kind === 'path').map((r) => [r.note, r] as const))(
    'not a URL: %s',
    (_note, row) => {
      if (row.input.startsWith('/')) return;
      expect(parse(row.input.replace(WHITE, ''))).toBeNull();
      expect(row.accepted).toBe(true);
    },
  );
});
