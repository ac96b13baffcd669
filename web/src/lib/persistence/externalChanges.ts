/**
 * Noticing outside changes of the open project's folder by a cheap
 * fingerprint: the manifest's updatedAt, the node and edge ids of every flow
 * file, and the name and size of every other record file a save writes or
 * deletes (sets, entities, templates, sketches, folders, assets, story). The
 * editor's own saves give the same fingerprint as memory, so they are never
 * taken for outside changes.
 */
import { fsExists, fsFileSize, fsReadDir, fsReadTextFile } from '@/platform';
import { encodeUtf8 } from '@/platform/bytes';
import type { FlowGraph, Project } from '@/lib/model';
import { fsPath, PRIVATE_NOTES_PATH, ProjectLayout } from './layout';
import { splitPrivateNotes } from './privateNotes';
import { projectToFiles } from './projectFiles';
import { VARIABLE_FILE_SUFFIX } from './variableSetFiles';

/** Between the flows part and the records part (never in a file name or an id the editor makes). */
const RECORDS_MARK = '\n';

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

/** `records` (a records part, see `projectRecordsKey`) is left out by callers that only compare flows. */
export function memoryFingerprint(updatedAt: string, flows: Record<string, FlowGraph>, records?: string): string {
  const items = Object.keys(flows)
    .sort(codeUnitOrder)
    .map((key) => `${key}:${flowStructureKey(splitPrivateNotes(flows[key]!).diskFlow)}`);
  const head = `${updatedAt}|${items.join(';')}`;
  return records === undefined ? head : `${head}${RECORDS_MARK}${records}`;
}

const FIXED_RECORD_FILES = [
  ProjectLayout.assetFolders,
  ProjectLayout.assets,
  ProjectLayout.documentFolders,
  ProjectLayout.storyCards,
];
const RECORD_FOLDERS = [ProjectLayout.templatesDir, ProjectLayout.entitiesDir, ProjectLayout.sketchesDir];

function isRecordFilePath(path: string): boolean {
  if ((FIXED_RECORD_FILES as string[]).includes(path)) return true;
  if (path.startsWith(`${ProjectLayout.variablesDir}/`)) return path.endsWith(VARIABLE_FILE_SUFFIX) && path.split('/').length === 3;
  const slash = path.indexOf('/');
  return slash > 0 && RECORD_FOLDERS.includes(path.slice(0, slash) as (typeof RECORD_FOLDERS)[number]) &&
    path.endsWith('.json') && !path.includes('/', slash + 1);
}

function recordsKeyOf(items: [string, number][]): string {
  return items
    .sort((a, b) => codeUnitOrder(a[0], b[0]))
    .map(([path, size]) => `${path}:${size}`)
    .join(';');
}

/** The records part of what a save of `project` writes: each record file's path and byte size. */
export function projectRecordsKey(project: Project): string {
  const items: [string, number][] = [];
  for (const [path, text] of projectToFiles(project)) {
    if (path !== PRIVATE_NOTES_PATH && isRecordFilePath(path)) items.push([path, encodeUtf8(text).length]);
  }
  return recordsKeyOf(items);
}

/** The whole fingerprint a save of `project` leaves on disk. */
export function projectFingerprint(project: Project): string {
  return memoryFingerprint(project.meta.updatedAt, project.data.flows, projectRecordsKey(project));
}

async function diskRecordsKey(root: string): Promise<string> {
  const items: [string, number][] = [];
  const sizeOf = async (path: string) => {
    items.push([path, await fsFileSize(fsPath(root, path))]);
  };
  const filesIn = async (folder: string) => {
    if (!(await fsExists(fsPath(root, folder)))) return [];
    return (await fsReadDir(fsPath(root, folder))).filter((entry) => entry.isFile).map((entry) => `${folder}/${entry.name}`);
  };
  for (const path of FIXED_RECORD_FILES) if (await fsExists(fsPath(root, path))) await sizeOf(path);
  if (await fsExists(fsPath(root, ProjectLayout.variablesDir))) {
    for (const entry of await fsReadDir(fsPath(root, ProjectLayout.variablesDir))) {
      if (!entry.isDirectory) continue;
      for (const path of await filesIn(`${ProjectLayout.variablesDir}/${entry.name}`)) if (isRecordFilePath(path)) await sizeOf(path);
    }
  }
  for (const folder of RECORD_FOLDERS) for (const path of await filesIn(folder)) if (isRecordFilePath(path)) await sizeOf(path);
  return recordsKeyOf(items);
}

export function fingerprintUpdatedAt(fingerprint: string): string {
  const bar = fingerprint.indexOf('|');
  return bar < 0 ? fingerprint : fingerprint.slice(0, bar);
}

function fingerprintStructure(fingerprint: string): string {
  const bar = fingerprint.indexOf('|');
  if (bar < 0) return '';
  const mark = fingerprint.indexOf(RECORDS_MARK, bar);
  return mark < 0 ? fingerprint.slice(bar + 1) : fingerprint.slice(bar + 1, mark);
}

function fingerprintRecords(fingerprint: string): string | undefined {
  const mark = fingerprint.indexOf(RECORDS_MARK);
  return mark < 0 ? undefined : fingerprint.slice(mark + RECORDS_MARK.length);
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
  const records = await diskRecordsKey(root);
  const flowsDir = fsPath(root, ProjectLayout.flowsDir);
  if (!(await fsExists(flowsDir))) return `${updatedAt}|${RECORDS_MARK}${records}`;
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
  return `${updatedAt}|${items.join(';')}${RECORDS_MARK}${records}`;
}

/** Same flows on disk and in memory, each with the same node and edge ids. */
export function sameFlowStructure(diskPrint: string, flows: Record<string, FlowGraph>): boolean {
  return fingerprintStructure(diskPrint) === fingerprintStructure(memoryFingerprint(fingerprintUpdatedAt(diskPrint), flows));
}

/** Same flows (by node and edge ids) and the same record files (by name and size) on disk and in memory. */
export function sameStructure(diskPrint: string, project: Project): boolean {
  if (!sameFlowStructure(diskPrint, project.data.flows)) return false;
  const records = fingerprintRecords(diskPrint);
  return records === undefined || records === projectRecordsKey(project);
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

  /** `fingerprint` (what the editor itself just wrote, or found unchanged) becomes the known disk state. */
  setBaseline(fingerprint: string, options: { keepLocalEdits?: boolean } = {}): void {
    this.baseline = fingerprint;
    if (!options.keepLocalEdits) this.localEdits = false;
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
