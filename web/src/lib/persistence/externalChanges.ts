/**
 * Noticing outside changes of the open project's folder by a cheap
 * fingerprint: the manifest's updatedAt and the node and edge ids of every
 * flow file. The editor's own saves give the same fingerprint as memory, so
 * they are never taken for outside changes.
 */
import { fsExists, fsReadDir, fsReadTextFile } from '@/platform';
import type { FlowGraph } from '@/lib/model';
import { fsPath, ProjectLayout } from './layout';
import { splitPrivateNotes } from './privateNotes';

export const WATCH_INTERVAL_MS = 1000;
export const WRITE_GRACE_MS = 1500;

export interface ExternalChangeNotice {
  diskSnapshot: string;
}

function codeUnitOrder(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function idsOf(list: unknown): string[] {
  return (list as { id?: unknown }[]).map((item) => String(item?.id));
}

export function flowStructureKey(flow: Pick<FlowGraph, 'nodes' | 'edges'>): string {
  const nodes = idsOf(flow.nodes).sort(codeUnitOrder);
  const edges = idsOf(flow.edges).sort(codeUnitOrder);
  return `${nodes.join(',')}|${edges.join(',')}`;
}

export function memoryFingerprint(updatedAt: string, flows: Record<string, FlowGraph>): string {
  const items = Object.keys(flows)
    .sort(codeUnitOrder)
    .map((key) => `${key}:${flowStructureKey(splitPrivateNotes(flows[key]!).diskFlow)}`);
  return `${updatedAt}|${items.join(';')}`;
}

export function fingerprintUpdatedAt(fingerprint: string): string {
  const bar = fingerprint.indexOf('|');
  return bar < 0 ? fingerprint : fingerprint.slice(0, bar);
}

function fingerprintStructure(fingerprint: string): string {
  const bar = fingerprint.indexOf('|');
  return bar < 0 ? '' : fingerprint.slice(bar + 1);
}

export async function readManifestUpdatedAt(root: string): Promise<string> {
  const manifest = JSON.parse(await fsReadTextFile(fsPath(root, ProjectLayout.manifest))) as {
    meta?: { updatedAt?: unknown };
  };
  const updatedAt = manifest?.meta?.updatedAt;
  if (typeof updatedAt !== 'string' || updatedAt === '') throw new Error('MISSING_UPDATED_AT');
  return updatedAt;
}

/**
 * updatedAt, "|", then one "name:nodes|edges" item per flow file, ";" between.
 * Flow files are taken in code-unit order of their names, the order memory
 * uses, so the editor's own save always gives the memory fingerprint.
 */
export async function diskFingerprint(root: string): Promise<string> {
  const updatedAt = await readManifestUpdatedAt(root);
  const flowsDir = fsPath(root, ProjectLayout.flowsDir);
  if (!(await fsExists(flowsDir))) return `${updatedAt}|`;
  const names = (await fsReadDir(flowsDir))
    .filter((entry) => entry.isFile && entry.name.endsWith('.json'))
    .map((entry) => entry.name)
    .sort(codeUnitOrder);
  const items: string[] = [];
  for (const name of names) {
    const text = await fsReadTextFile(fsPath(root, `${ProjectLayout.flowsDir}/${name}`));
    const stem = name.slice(0, -'.json'.length);
    let key: string;
    try {
      const flow = JSON.parse(text) as { nodes?: unknown; edges?: unknown };
      if (!Array.isArray(flow?.nodes) || !Array.isArray(flow?.edges)) throw new Error('no lists');
      key = flowStructureKey(flow as FlowGraph);
    } catch {
      key = `err:${text.length}`;
    }
    items.push(`${stem}:${key}`);
  }
  return `${updatedAt}|${items.join(';')}`;
}

/** Same flows on disk and in memory, each with the same node and edge ids. */
export function sameFlowStructure(diskPrint: string, flows: Record<string, FlowGraph>): boolean {
  return fingerprintStructure(diskPrint) === fingerprintStructure(memoryFingerprint(fingerprintUpdatedAt(diskPrint), flows));
}

export class ExternalChangeDetector {
  private baseline: string | null = null;
  private dismissed: string | null = null;
  private localEdits = false;
  private graceUntil = 0;

  resetBaseline(fingerprint: string | null): void {
    this.baseline = fingerprint;
    this.dismissed = null;
    this.localEdits = false;
    this.graceUntil = 0;
  }

  noteLocalEdit(): void {
    this.localEdits = true;
  }

  setBaselineFromMemory(updatedAt: string, flows: Record<string, FlowGraph>): void {
    this.baseline = memoryFingerprint(updatedAt, flows);
    this.localEdits = false;
    this.graceUntil = 0;
  }

  startWriteGrace(): void {
    this.graceUntil = Date.now() + WRITE_GRACE_MS;
  }

  acceptDiskFingerprint(fingerprint: string): void {
    this.baseline = fingerprint;
    this.localEdits = false;
    this.dismissed = null;
    this.graceUntil = 0;
  }

  dismissFingerprint(fingerprint: string): void {
    this.dismissed = fingerprint;
  }

  isKnownFingerprint(fingerprint: string): boolean {
    return fingerprint === this.baseline || fingerprint === this.dismissed;
  }

  hasLocalEdits(): boolean {
    return this.localEdits;
  }

  inWriteGrace(): boolean {
    return Date.now() < this.graceUntil;
  }

  /** The current baseline (for the store's diagnostics and tests). */
  get baselineFingerprint(): string | null {
    return this.baseline;
  }
}
