/**
 * Pure functions on remote links typed by the writer: which hosting service a
 * link belongs to, how a typed link is completed for git, which folder name a
 * clone gets, and the service pages the panel opens (create a repository,
 * review a Draft, download Git).
 */

export type GitProvider = 'github' | 'gitlab' | 'azure' | 'other';

const GITHUB_HOST = 'github.com';
const GITLAB_HOST = 'gitlab.com';
const AZURE_HOST = 'dev.azure.com';
const AZURE_SSH_HOST = 'ssh.dev.azure.com';
const AZURE_LEGACY_DOMAIN = 'visualstudio.com';
const SOURCEHUT_GIT_HOST = 'git.sr.ht';

export const GIT_DOWNLOAD_URL = 'https://git-scm.com/downloads';

const PROVIDER_LABELS: Record<GitProvider, string> = {
  github: 'GitHub',
  gitlab: 'GitLab',
  azure: 'Azure DevOps',
  other: 'Git',
};

export function gitProviderLabel(provider: GitProvider): string {
  return PROVIDER_LABELS[provider];
}

export function createRepositoryUrl(provider: GitProvider): string | null {
  switch (provider) {
    case 'github':
      return `https://${GITHUB_HOST}/new`;
    case 'gitlab':
      return `https://${GITLAB_HOST}/projects/new`;
    case 'azure':
      return `https://${AZURE_HOST}`;
    default:
      return null;
  }
}

export function detectGitProvider(url: string): GitProvider {
  const text = url.toLowerCase();
  if (text.includes(GITHUB_HOST)) return 'github';
  if (text.includes(GITLAB_HOST)) return 'gitlab';
  if (text.includes(AZURE_HOST) || text.includes(AZURE_LEGACY_DOMAIN) || text.includes(AZURE_SSH_HOST)) return 'azure';
  return 'other';
}

function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** Azure DevOps and SourceHut refuse a ".git" ending; every other host takes one. */
export function allowsGitSuffix(url: string): boolean {
  const lower = url.toLowerCase();
  if (lower.includes(AZURE_SSH_HOST) || lower.includes(SOURCEHUT_GIT_HOST)) return false;
  const parsed = parseUrl(url);
  if (parsed && parsed.hostname) {
    const host = parsed.hostname.toLowerCase();
    return host !== AZURE_HOST && !host.endsWith(`.${AZURE_LEGACY_DOMAIN}`);
  }
  return true;
}

const HOST_LIKE_START = /^[a-z0-9][a-z0-9.-]*\.[a-z]{2,}\//i;

/** The link to hand to git, or null when the text is not a usable remote link. */
export function normalizeRemoteUrl(text: string): string | null {
  let link = text.trim();
  if (link === '') return null;
  link = link.replace(/\/+$/, '');
  if (/^git@/i.test(link)) {
    if (link.endsWith('.git')) return link;
    return allowsGitSuffix(link) ? `${link}.git` : link;
  }
  if (!/^https?:\/\//i.test(link)) {
    const bare = link.replace(/^www\./i, '');
    const lower = bare.toLowerCase();
    const knownHost = [GITHUB_HOST, GITLAB_HOST, AZURE_HOST].some((host) => lower.startsWith(`${host}/`));
    if (!knownHost && !HOST_LIKE_START.test(bare)) return null;
    link = `https://${bare}`;
  }
  const parsed = parseUrl(link);
  if (!parsed || !parsed.hostname || parsed.pathname === '/' || parsed.pathname === '') return null;
  if (!link.endsWith('.git') && allowsGitSuffix(link)) link = `${link}.git`;
  return link;
}

/** A folder name for a clone of the link; never empty. */
export function suggestCloneFolderName(url: string): string {
  let text = (normalizeRemoteUrl(url) ?? url).trim();
  text = text.replace(/\.git$/i, '').replace(/\/+$/, '');
  const scp = /^git@[^:]*:(.*)$/i.exec(text);
  if (scp) text = scp[1];
  const pieces = text.split(/[/:]/).filter((piece) => piece !== '');
  const last = pieces.length > 0 ? pieces[pieces.length - 1] : '';
  const name = last.replace(/[^A-Za-z0-9._-]/g, '-').replace(/^-+|-+$/g, '');
  return name === '' ? 'quillmark-project' : name;
}

interface ReviewRepository {
  host: string;
  path: string;
}

function cleanRepositoryPath(path: string): string | null {
  if (/[\s?#]/.test(path)) return null;
  const segments = path.replace(/^\/+|\/+$/g, '').split('/');
  const decoded: string[] = [];
  for (const segment of segments) {
    try {
      decoded.push(decodeURIComponent(segment));
    } catch {
      return null;
    }
  }
  decoded[decoded.length - 1] = decoded[decoded.length - 1].replace(/\.git$/i, '');
  if (decoded.some((s) => s === '' || s === '.' || s === '..' || s.includes('/') || s.includes('\\'))) return null;
  return decoded.map((s) => encodeURIComponent(s)).join('/');
}

function parseReviewRemote(remote: string): ReviewRepository | null {
  const text = remote.trim();
  const scp = /^git@(github\.com|gitlab\.com):(.*)$/i.exec(text);
  if (scp) {
    const path = cleanRepositoryPath(scp[2]);
    return path === null ? null : { host: scp[1].toLowerCase(), path };
  }
  const parsed = parseUrl(text);
  if (!parsed || parsed.protocol !== 'https:') return null;
  const host = parsed.hostname.toLowerCase();
  if (host !== GITHUB_HOST && host !== GITLAB_HOST) return null;
  if (parsed.username !== '' || parsed.password !== '') return null;
  if (/^https:\/\/[^/?#]*:\d*([/?#]|$)/i.test(text)) return null;
  if (parsed.search !== '' || parsed.hash !== '' || text.includes('?') || text.includes('#')) return null;
  const path = cleanRepositoryPath(parsed.pathname);
  return path === null ? null : { host, path };
}

/** The service page that starts a review of the Draft against its base, or null when the remote has none. */
export function reviewPageUrl(remote: string, baseBranch: string, draftBranch: string): string | null {
  if (!remote || !baseBranch || !draftBranch) return null;
  const repository = parseReviewRemote(remote);
  if (!repository) return null;
  const segments = repository.path.split('/');
  const page = `https://${repository.host}/${repository.path}`;
  if (repository.host === GITHUB_HOST) {
    if (segments.length !== 2) return null;
    return `${page}/compare/${encodeURIComponent(baseBranch)}...${encodeURIComponent(draftBranch)}?expand=1`;
  }
  if (segments.length < 2 || segments.includes('-')) return null;
  const query = new URLSearchParams([
    ['merge_request[source_branch]', draftBranch],
    ['merge_request[target_branch]', baseBranch],
  ]);
  return `${page}/-/merge_requests/new?${query.toString()}`;
}
