import { afterEach, describe, expect, it, vi } from 'vitest';
import { setInvokeBackend } from '@/platform';
import type { RepositoryTrustReport } from './commands';
import { classifyGitError } from './errors';
import { describeTrustFindings, resetTrustAnswersForTests, settleRepositoryTrust } from './repositoryTrust';
import { useRepositoryTrustStore } from '@/stores/repositoryTrustStore';

const report = (patch: Partial<RepositoryTrustReport> = {}): RepositoryTrustReport => ({
  repository: '/work/team',
  key: '/work/team/.git',
  trusted: false,
  findings: [
    { name: 'core.hooksPath', value: '.husky' },
    { name: 'hook pre-push', value: '/work/team/.husky/pre-push' },
  ],
  ...patch,
});

function backend(answer: RepositoryTrustReport | null) {
  const calls: string[] = [];
  setInvokeBackend({
    async invoke(cmd) {
      calls.push(cmd);
      if (cmd === 'git_repository_trust_status') return answer;
      if (cmd === 'git_trust_repository') return { ...answer, trusted: true };
      throw `UNEXPECTED ${cmd}`;
    },
  });
  return calls;
}

afterEach(() => {
  setInvokeBackend(null);
  resetTrustAnswersForTests();
});

describe('repository trust question', () => {
  it('names each setting with its value and each hook by name', () => {
    expect(describeTrustFindings(report().findings)).toBe('core.hooksPath .husky, hook pre-push');
    const long = 'x'.repeat(200);
    expect(describeTrustFindings([{ name: 'core.fsmonitor', value: long }])).toBe(`core.fsmonitor ${'x'.repeat(79)}…`);
  });

  it.each<[string, RepositoryTrustReport | null, boolean, string[], number]>([
    ['no repository asks nothing', null, true, ['git_repository_trust_status'], 0],
    ['a clean repository asks nothing', report({ findings: [] }), true, ['git_repository_trust_status'], 0],
    ['a trusted repository asks nothing', report({ trusted: true }), true, ['git_repository_trust_status'], 0],
    ['"Trust" keeps the trust', report(), true, ['git_repository_trust_status', 'git_trust_repository'], 1],
    ['"Don\'t trust" keeps nothing', report(), false, ['git_repository_trust_status'], 1],
  ])('%s', async (_name, answer, trust, expectedCalls, asked) => {
    const calls = backend(answer);
    let questions = 0;
    await settleRepositoryTrust('/work/team/game', async () => {
      questions += 1;
      return trust;
    });
    expect(calls).toEqual(expectedCalls);
    expect(questions).toBe(asked);
  });

  it('asks once per session after "Don\'t trust"', async () => {
    backend(report());
    let questions = 0;
    const ask = async () => {
      questions += 1;
      return false;
    };
    await settleRepositoryTrust('/work/team/game', ask);
    await settleRepositoryTrust('/work/team/other', ask);
    expect(questions).toBe(1);
  });

  it('a check that starts over while the question is open waits for the same answer; another repository closes it as "no"', async () => {
    backend(report());
    const { ask, answer } = useRepositoryTrustStore.getState();
    const questionOf = (r: RepositoryTrustReport) => ask(r);
    // Two checks of one opening ask about one repository: "Trust" answers both, and neither is taken as a refusal.
    const first = settleRepositoryTrust('/work/team/game', questionOf);
    const second = settleRepositoryTrust('/work/team/game', questionOf);
    await vi.waitFor(() => expect(useRepositoryTrustStore.getState().question).not.toBeNull());
    await new Promise((r) => setTimeout(r, 0));
    answer(true);
    await Promise.all([first, second]);
    expect(useRepositoryTrustStore.getState().question).toBeNull();
    // Nothing was declined: the next check asks again (the stand-in still reports it untrusted).
    let asked = 0;
    await settleRepositoryTrust('/work/team/game', async () => {
      asked += 1;
      return true;
    });
    expect(asked).toBe(1);

    const open = ask(report());
    const other = ask(report({ repository: '/work/other', key: '/work/other/.git' }));
    await expect(open).resolves.toBe(false);
    answer(true);
    await expect(other).resolves.toBe(true);
  });

  it('reads the refusal as its own code even when the path holds remote words', () => {
    expect(classifyGitError('REPOSITORY_NOT_TRUSTED: hook pre-push in /home/w/rejected permission denied')).toBe(
      'REPOSITORY_NOT_TRUSTED',
    );
  });
});
