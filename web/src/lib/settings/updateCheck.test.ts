import { describe, expect, it } from 'vitest';
import { checkForUpdates, classifyRelease, compareVersions } from './updateCheck';

describe('update check', () => {
  it.each([
    ['0.9', '0.8.1', 1],
    ['0.8.1', '0.8.1', 0],
    ['0.8', '0.8.1', -1],
    ['0.8.0', '0.8', 0],
    ['1.0.0-beta', '1.0.0', 0],
    ['x.9', '0.9', 0],
    ['10.0', '9.9.9', 1],
  ])('compareVersions(%s, %s) = %d', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });

  it.each([
    ['a newer tag', 200, { tag_name: 'v0.9', html_url: 'https://r/0.9', name: 'Quillmark 0.9' }, { kind: 'available', name: 'Quillmark 0.9', url: 'https://r/0.9' }],
    ['a blank name falls back to the tag', 200, { tag_name: 'V1.0', html_url: 'u', name: '  ' }, { kind: 'available', name: 'V1.0', url: 'u' }],
    ['the same version', 200, { tag_name: ' 0.8.1 ', html_url: 'u' }, { kind: 'current', version: '0.8.1', url: 'u' }],
    ['an older version', 200, { tag_name: '0.8', html_url: 'u' }, { kind: 'current', version: '0.8', url: 'u' }],
    ['no public release', 404, null, { kind: 'noRelease' }],
    ['another failed status', 500, null, { kind: 'error', message: 'GitHub HTTP 500' }],
    ['no address', 200, { tag_name: 'v1' }, { kind: 'error', message: 'Invalid GitHub release response' }],
    ['a tag that is no text', 200, { tag_name: 1, html_url: 'u' }, { kind: 'error', message: 'Invalid GitHub release response' }],
  ])('%s', (_name, status, body, expected) => {
    expect(classifyRelease(status, body, '0.8.1')).toEqual(expected);
  });

  it('sends the Accept header and reports a failed request by its message', async () => {
    let seen: RequestInit | undefined;
    const ok = (async (_url: string, init?: RequestInit) => {
      seen = init;
      return new Response(JSON.stringify({ tag_name: 'v0.9', html_url: 'u' }), { status: 200 });
    }) as unknown as typeof fetch;
    expect(await checkForUpdates('0.8.1', ok, 'http://x')).toEqual({ kind: 'available', name: 'v0.9', url: 'u' });
    expect(seen?.headers).toEqual({ Accept: 'application/vnd.github+json' });
    const refused = (async () => {
      throw new TypeError('Failed to fetch');
    }) as unknown as typeof fetch;
    expect(await checkForUpdates('0.8.1', refused, 'http://x')).toEqual({ kind: 'error', message: 'Failed to fetch' });
    const silent = (async () => {
      throw {};
    }) as unknown as typeof fetch;
    expect(await checkForUpdates('0.8.1', silent, 'http://x')).toEqual({ kind: 'error', message: 'Update check failed' });
  });
});
