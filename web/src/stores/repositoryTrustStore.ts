/** The open repository-trust question, answered by its dialog. */
import { create } from 'zustand';
import type { RepositoryTrustReport } from '@/lib/git/commands';

interface TrustQuestion {
  report: RepositoryTrustReport;
  resolve: (trust: boolean) => void;
}

interface RepositoryTrustState {
  question: TrustQuestion | null;
  /**
   * Shows the question; resolves with the writer's answer. Asked again for
   * the repository already asked about (a check that started over while the
   * question was open), it waits for the same answer; a question about
   * another repository answers the open one "no".
   */
  ask(report: RepositoryTrustReport): Promise<boolean>;
  answer(trust: boolean): void;
}

export const useRepositoryTrustStore = create<RepositoryTrustState>((set, get) => ({
  question: null,
  ask(report) {
    const open = get().question;
    if (open && open.report.key === report.key) {
      return new Promise<boolean>((resolve) => {
        const earlier = open.resolve;
        open.resolve = (trust) => {
          earlier(trust);
          resolve(trust);
        };
      });
    }
    open?.resolve(false);
    return new Promise<boolean>((resolve) => set({ question: { report, resolve } }));
  },
  answer(trust) {
    const open = get().question;
    if (!open) return;
    set({ question: null });
    open.resolve(trust);
  },
}));
