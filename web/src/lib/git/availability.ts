/**
 * Whether Git can be used at all: one flag for the whole page, probed once
 * per page load. It starts true inside the desktop shell (until the probe
 * answers) and false in a plain browser.
 */
import { invoke, isDesktopShell } from '@/platform';

type Listener = (available: boolean) => void;

let flag: boolean | null = null;
let probe: Promise<boolean> | null = null;
const listeners = new Set<Listener>();

function setFlag(value: boolean): void {
  const before = readGitAvailability();
  flag = value;
  if (before === value) return;
  for (const listener of [...listeners]) {
    try {
      listener(value);
    } catch (error) {
      console.error(error);
    }
  }
}

export function readGitAvailability(): boolean {
  return flag ?? isDesktopShell();
}

export function subscribeGitAvailability(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Asks `git_available` once; every later call shares the first answer. Never rejects. */
export function probeGitAvailability(): Promise<boolean> {
  if (!isDesktopShell()) {
    setFlag(false);
    return Promise.resolve(false);
  }
  if (!probe) {
    probe = invoke<unknown>('git_available').then(
      (reply) => {
        const value = reply === true;
        setFlag(value);
        return value;
      },
      () => {
        setFlag(false);
        return false;
      },
    );
  }
  return probe;
}

/** Forgets the flag and the cached probe (tests). */
export function resetGitAvailabilityForTests(): void {
  flag = null;
  probe = null;
  listeners.clear();
}
