/** The Draft close: which proof the close needs, and what a close answer means. */
import type { GitCommandResult, GitDraftSemanticProof, GitMergeSession } from '@/lib/git/commands';
import type { DraftInclusionReport } from './types';

export type CloseDomain = 'story' | 'flows' | 'entities' | 'variables' | 'assets' | 'project';

export type CloseDecision = { kind: 'proven' } | { kind: 'semantic' } | { kind: 'confirmDiscard'; domains: CloseDomain[] };

function domainOf(path: readonly string[]): CloseDomain {
  const text = path[1] ?? path[0] ?? 'project';
  if (text.startsWith('story')) return 'story';
  if (text.startsWith('flow')) return 'flows';
  if (text.startsWith('entit')) return 'entities';
  if (text.startsWith('variable')) return 'variables';
  if (text.startsWith('asset')) return 'assets';
  return 'project';
}

export function closeDecision(normalMerge: boolean, exactProjectTreeMatch: boolean, inclusion: DraftInclusionReport | null): CloseDecision {
  if (normalMerge || exactProjectTreeMatch) return { kind: 'proven' };
  if (inclusion?.complete) return { kind: 'semantic' };
  const domains: CloseDomain[] = [];
  for (const change of inclusion?.missingChanges ?? []) {
    const domain = domainOf(change.path);
    if (!domains.includes(domain)) domains.push(domain);
  }
  return { kind: 'confirmDiscard', domains };
}

export function semanticProofOf(session: GitMergeSession): GitDraftSemanticProof {
  return {
    baseCommit: session.base.commit,
    mainCommit: session.main.commit,
    draftCommit: session.draft.commit,
    baseBranch: session.baseBranch,
    draftBranch: session.draftBranch,
  };
}

export const DRAFT_CLOSED_LOCALLY = 'DRAFT_CLOSED_LOCALLY';

export function closeSucceeded(result: GitCommandResult): boolean {
  return result.success === true || result.stdout === DRAFT_CLOSED_LOCALLY;
}
