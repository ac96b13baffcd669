/**
 * The update check of the settings page: the hosting service's latest
 * release of our repository, compared with the running version. Pure apart
 * from `fetch`. The repository and the service's address are build settings
 * (VITE_QM_RELEASES_REPO, VITE_QM_RELEASES_API), so tests point them at a
 * local fake.
 */
export const RELEASES_REPO: string = import.meta.env?.VITE_QM_RELEASES_REPO || 'quillmark/quillmark';
export const RELEASES_API: string = import.meta.env?.VITE_QM_RELEASES_API || 'https://api.github.com';

export function latestReleaseUrl(api = RELEASES_API, repo = RELEASES_REPO): string {
  return `${api.replace(/\/+$/, '')}/repos/${repo}/releases/latest`;
}

/** The repository's list of releases, opened when no release address is known. */
export function releasesPageUrl(repo = RELEASES_REPO): string {
  return `https://github.com/${repo}/releases`;
}

export type UpdateCheckResult =
  | { kind: 'noRelease' }
  | { kind: 'error'; message: string }
  | { kind: 'current'; version: string; url: string }
  | { kind: 'available'; name: string; url: string };

function versionParts(version: string): number[] {
  return version.split('.').map((part) => {
    const n = Number(part);
    return /^\s*\d+\s*$/.test(part) && Number.isFinite(n) ? n : 0;
  });
}

/** -1, 0 or 1: `a` older than, equal to or newer than `b`, part by part at ".". */
export function compareVersions(a: string, b: string): number {
  const left = versionParts(a);
  const right = versionParts(b);
  for (let i = 0; i < Math.max(left.length, right.length); i += 1) {
    const d = (left[i] ?? 0) - (right[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

/** The tag trimmed, without one leading "v" or "V". */
export function releaseVersion(tag: string): string {
  return tag.trim().replace(/^[vV]/, '');
}

/** What a reply says, given its status and parsed body. */
export function classifyRelease(status: number, body: unknown, currentVersion: string): UpdateCheckResult {
  if (status === 404) return { kind: 'noRelease' };
  if (status < 200 || status > 299) return { kind: 'error', message: `GitHub HTTP ${status}` };
  const release = (body ?? {}) as { tag_name?: unknown; html_url?: unknown; name?: unknown };
  if (typeof release.tag_name !== 'string' || typeof release.html_url !== 'string') {
    return { kind: 'error', message: 'Invalid GitHub release response' };
  }
  const latest = releaseVersion(release.tag_name);
  if (compareVersions(latest, currentVersion) <= 0) return { kind: 'current', version: latest, url: release.html_url };
  const name = typeof release.name === 'string' && release.name.trim() !== '' ? release.name : release.tag_name;
  return { kind: 'available', name, url: release.html_url };
}

export async function checkForUpdates(
  currentVersion: string,
  fetchImpl: typeof fetch = fetch,
  url: string = latestReleaseUrl(),
): Promise<UpdateCheckResult> {
  try {
    const response = await fetchImpl(url, { headers: { Accept: 'application/vnd.github+json' } });
    let body: unknown = null;
    if (response.ok) {
      try {
        body = await response.json();
      } catch {
        body = null;
      }
    }
    return classifyRelease(response.status, body, currentVersion);
  } catch (error) {
    const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
    return { kind: 'error', message: message || 'Update check failed' };
  }
}
