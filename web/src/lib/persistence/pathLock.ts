/** Loads, opens, asset syncs and saves of one folder run one at a time, in call order. */

function isWindowsPlatform(): boolean {
  const nav = (globalThis as { navigator?: { platform?: string } }).navigator;
  return typeof nav?.platform === 'string' && nav.platform.toLowerCase().startsWith('win');
}

function resolveSegments(segments: string[], keep: number, lower: boolean): string[] {
  const out: string[] = [];
  for (const raw of segments) {
    if (raw === '' || raw === '.') continue;
    if (raw === '..') {
      if (out.length > keep) out.pop();
      continue;
    }
    out.push(lower ? raw.toLowerCase() : raw);
  }
  return out;
}

export function canonicalFolderKey(path: string, windows = isWindowsPlatform()): string {
  const text = path.replace(/\\/g, '/');
  if (windows) {
    const drive = /^([A-Za-z]):\/+/.exec(text);
    if (drive) {
      return `${drive[1]!.toLowerCase()}:/${resolveSegments(text.slice(drive[0].length).split('/'), 0, true).join('/')}`;
    }
    if (text.startsWith('//')) return `//${resolveSegments(text.split('/'), 2, true).join('/')}`;
  }
  if (text.startsWith('/')) return `/${resolveSegments(text.split('/'), 0, false).join('/')}`;
  return text.replace(/\/+$/, '');
}

const lastSignal = new Map<string, Promise<void>>();

export async function withPathLock<T>(folder: string, operation: () => Promise<T>): Promise<T> {
  const key = canonicalFolderKey(folder);
  const previous = lastSignal.get(key) ?? Promise.resolve();
  let complete!: () => void;
  const signal = new Promise<void>((resolve) => {
    complete = resolve;
  });
  lastSignal.set(key, signal);
  await previous;
  try {
    return await operation();
  } finally {
    complete();
    if (lastSignal.get(key) === signal) lastSignal.delete(key);
  }
}
