import { describe, expect, it } from 'vitest';
import { cloneRejectionMessage, cloneResultMessage } from './cloneOutcome';
import { detectGitProvider, normalizeRemoteUrl, reviewPageUrl, suggestCloneFolderName } from './remoteLinks';

describe('normalizeRemoteUrl', () => {
  it.each([
    ['', null],
    ['   ', null],
    ['https://github.com/team/story///', 'https://github.com/team/story.git'],
    ['github.com/team/story', 'https://github.com/team/story.git'],
    ['www.GitHub.com/team/story', 'https://GitHub.com/team/story.git'],
    ['HTTPS://github.com/team/story.git', 'HTTPS://github.com/team/story.git'],
    ['Http://example.org/a/b', 'Http://example.org/a/b.git'],
    ['git@github.com:team/story', 'git@github.com:team/story.git'],
    ['git@github.com:team/story.git', 'git@github.com:team/story.git'],
    ['GIT@gitlab.com:team/story', 'GIT@gitlab.com:team/story.git'],
    ['git@ssh.dev.azure.com:v3/org/proj/repo', 'git@ssh.dev.azure.com:v3/org/proj/repo'],
    ['git@git.sr.ht:~me/story', 'git@git.sr.ht:~me/story'],
    ['https://dev.azure.com/org/proj/_git/repo', 'https://dev.azure.com/org/proj/_git/repo'],
    ['https://org.visualstudio.com/proj/_git/repo', 'https://org.visualstudio.com/proj/_git/repo'],
    ['https://example.com/org/proj/_git/repo', 'https://example.com/org/proj/_git/repo.git'],
    ['dev.azure.com/org/proj/_git/repo', 'https://dev.azure.com/org/proj/_git/repo'],
    ['codeberg.org/me/story', 'https://codeberg.org/me/story.git'],
    ['codeberg.org', null],
    ['localhost/me/story', null],
    ['ssh://git@github.com/team/story.git', null],
    ['ftp://example.com/x', null],
    ['file:///tmp/story.git', null],
    ['/tmp/story.git', null],
    ['alice@github.com:team/story', null],
    ['https://github.com', null],
    ['https://github.com/', null],
    ['http://127.0.0.1:8123/story.git', 'http://127.0.0.1:8123/story.git'],
  ])('%j → %j', (input, expected) => {
    expect(normalizeRemoteUrl(input)).toBe(expected);
  });
});

describe('provider and folder name', () => {
  it.each([
    ['https://github.com/a/b', 'github'],
    ['git@gitlab.com:a/b', 'gitlab'],
    ['https://dev.azure.com/o/p/_git/r', 'azure'],
    ['https://org.visualstudio.com/p/_git/r', 'azure'],
    ['git@ssh.dev.azure.com:v3/o/p/r', 'azure'],
    ['https://example.com/mirror-of-github.com/x', 'github'],
    ['https://codeberg.org/a/b', 'other'],
  ])('detectGitProvider(%j) = %s', (url, provider) => {
    expect(detectGitProvider(url)).toBe(provider);
  });

  it.each([
    ['https://github.com/team/My Game.git/', 'My-Game'],
    ['git@github.com:team/story.git', 'story'],
    ['https://example.com/team/%%%', 'quillmark-project'],
    ['https://example.com/team/***.git', 'quillmark-project'],
    ['', 'quillmark-project'],
    ['github.com/team/Story_1.0', 'Story_1.0'],
  ])('suggestCloneFolderName(%j) = %j', (url, name) => {
    expect(suggestCloneFolderName(url)).toBe(name);
  });
});

describe('reviewPageUrl', () => {
  const draft = 'quillmark/scene-1a2b3c4d5e6f';
  it.each([
    ['https://github.com/team/story.git', 'https://github.com/team/story/compare/main...quillmark%2Fscene-1a2b3c4d5e6f?expand=1'],
    ['git@github.com:team/story.git', 'https://github.com/team/story/compare/main...quillmark%2Fscene-1a2b3c4d5e6f?expand=1'],
    ['git@GitHub.com:team/story', 'https://github.com/team/story/compare/main...quillmark%2Fscene-1a2b3c4d5e6f?expand=1'],
    [
      'https://gitlab.com/group/sub/story.git',
      'https://gitlab.com/group/sub/story/-/merge_requests/new?merge_request%5Bsource_branch%5D=quillmark%2Fscene-1a2b3c4d5e6f&merge_request%5Btarget_branch%5D=main',
    ],
    ['https://github.com/a/b/c.git', null],
    ['https://github.com:443/team/story.git', null],
    ['https://user:pw@github.com/team/story.git', null],
    ['https://user@github.com/team/story.git', null],
    ['https://github.com/team/story.git?x=1', null],
    ['http://github.com/team/story.git', null],
    ['https://gitlab.com/group/-/story.git', null],
    ['https://gitlab.com/story.git', null],
    ['https://dev.azure.com/o/p/_git/r', null],
    ['https://example.com/team/story.git', null],
    ['https://github.com/team/st%ZZory', null],
    ['https://github.com/team/..', null],
  ])('%j', (remote, expected) => {
    expect(reviewPageUrl(remote, 'main', draft)).toBe(expected);
  });

  it('encodes names with blanks in the GitLab form', () => {
    expect(reviewPageUrl('https://gitlab.com/a/b', 'release one', 'quillmark/x')).toBe(
      'https://gitlab.com/a/b/-/merge_requests/new?merge_request%5Bsource_branch%5D=quillmark%2Fx&merge_request%5Btarget_branch%5D=release+one',
    );
  });
});

describe('clone dialog messages', () => {
  it.each([
    [{ stderr: 'fatal: could not read Username for x', stdout: '' }, 'launcher.cloneDialog.errorAuth'],
    [{ stderr: 'remote: Repository not found.', stdout: '' }, 'launcher.cloneDialog.errorRepoNotFound'],
    [{ stderr: 'fatal: unable to access', stdout: '' }, 'launcher.cloneDialog.errorGeneric'],
  ])('result %j', (texts, key) => {
    expect(cloneResultMessage({ success: false, path: '', ...texts })).toBe(key);
  });

  it.each([
    ['TARGET_EXISTS', 'launcher.cloneDialog.errorExists'],
    ['GIT_NOT_FOUND: No such file', 'launcher.cloneDialog.errorGitMissing'],
    ['INVALID_PROJECT_DIR', 'launcher.cloneDialog.errorNotProject'],
    ['REMOTE_URL_HAS_PASSWORD', 'git.errors.REMOTE_URL_HAS_PASSWORD'],
    ['CLONE_EMPTY', 'launcher.cloneDialog.errorEmpty'],
    ['GIT_NETWORK_TIMEOUT', 'git.errors.GIT_NETWORK_TIMEOUT'],
    ['INVALID_FOLDER_NAME', 'launcher.cloneDialog.errorGeneric'],
    ['INVALID_REMOTE_URL', 'launcher.cloneDialog.errorGeneric'],
  ])('rejection %s', (text, key) => {
    expect(cloneRejectionMessage(text)).toBe(key);
  });
});
