/**
 * The one question before git runs in a repository that names programs of
 * its own (hooks, a file monitor, filters, helpers): the native runner refuses
 * every git call there until the writer trusts it. The page asks once per
 * repository per session; a "Don't trust" is kept for the session only, so
 * reopening the project later asks again. Trust itself is kept natively and
 * withdrawn in Settings.
 */
import { gitRepositoryTrustStatus, gitTrustRepository, type RepositoryTrustFinding, type RepositoryTrustReport } from './commands';

const MAX_VALUE_LENGTH = 80;

/** "core.hooksPath .husky, hook pre-push": each setting with its value, each hook by name. */
export function describeTrustFindings(findings: readonly RepositoryTrustFinding[]): string {
  return findings
    .map(({ name, value }) => {
      if (name.startsWith('hook ') || value === '') return name;
      const shown = value.length > MAX_VALUE_LENGTH ? `${value.slice(0, MAX_VALUE_LENGTH - 1)}…` : value;
      return `${name} ${shown}`;
    })
    .join(', ');
}

const declined = new Set<string>();

/** Forgets the session's "Don't trust" answers (tests). */
export function resetTrustAnswersForTests(): void {
  declined.clear();
}

/**
 * Asks about the repository that holds `folder` when it needs a question no
 * answer was given to yet, and keeps a "Trust". Never throws: without an
 * answer git simply stays refused.
 */
export async function settleRepositoryTrust(
  folder: string,
  ask: (report: RepositoryTrustReport) => Promise<boolean>,
): Promise<void> {
  let report: RepositoryTrustReport | null;
  try {
    report = await gitRepositoryTrustStatus(folder);
  } catch {
    return;
  }
  if (!report || report.trusted || report.findings.length === 0 || declined.has(report.key)) return;
  if (!(await ask(report))) {
    declined.add(report.key);
    return;
  }
  try {
    await gitTrustRepository(folder);
  } catch (error) {
    console.error('Keeping the repository trust failed', error);
  }
}
