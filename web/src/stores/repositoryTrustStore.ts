/** The open repository-trust question, answered by its dialog. */
import { create } from 'zustand';
import type { RepositoryTrustReport } from '@/lib/git/commands';

interface TrustQuestion {
  report: RepositoryTrustReport;
  resolve: (trust: boolean) => void;
}

interface RepositoryTrustState {
  question: TrustQuestion | null;
  /** Shows the question; resolves with the writer's answer. A newer question answers an open one "no". */
  ask(report: RepositoryTrustReport): Promise<boolean>;
  answer(trust: boolean): void;
}

export const useRepositoryTrustStore = create<RepositoryTrustState>((set, get) => ({
  question: null,
  ask(report) {
    get().question?.resolve(false);
    return new Promise<boolean>((resolve) => set({ question: { report, resolve } }));
  },
  answer(trust) {
    const open = get().question;
    if (!open) return;
    set({ question: null });
    open.resolve(trust);
  },
}));
