/**
 * "@" mentions in AI prompts: the candidates a writer can pick (entities,
 * variables, cards of the open flow, text documents of the project and of
 * its folders on disk), their resolution in any prompt text, one-line
 * descriptions for the model, and reading mentioned documents from the
 * project folder. A mention is outside input: a path that could leave the
 * project (a ".." or empty segment, NUL, an absolute start, a symbolic link
 * on the way) is never offered and never read.
 */
import type { Asset, AssetFolder, FlowGraph, Project } from '@/lib/model/types';
import { entityDisplayName } from '@/lib/model/entities';
import { qualifiedVariableName } from '@/lib/model/variables';
import {
  hasSymlinkComponent, isConfinedRelativePath, isTextAsset, listDiskTextFiles, readAssetBytes,
} from '@/lib/persistence/assetFiles';
import { isDesktopShell } from '@/platform';
import { AiServiceError } from './gateway';

export type PromptMentionKind = 'entity' | 'variable' | 'flowNode' | 'document';

export interface PromptMention {
  handle: string;
  kind: PromptMentionKind;
  label: string;
  detail?: string;
  entityId?: string;
  variableId?: string;
  nodeId?: string;
  assetId?: string;
  diskFilePath?: string;
}

export const MENTION_LIST_LIMIT = 20;
export const MENTION_VALUE_LIMIT = 120;
export const REFERENCED_FILE_LIMIT = 10_485_760;
const TEXT_EXTENSIONS = ['.txt', '.md', '.json', '.yaml', '.yml', '.xml', '.csv'];

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });
const byLabel = (a: PromptMention, b: PromptMention) => collator.compare(a.label, b.label);

function cut(text: string): string {
  return text.length > MENTION_VALUE_LIMIT ? `${text.slice(0, MENTION_VALUE_LIMIT)}…` : text;
}

function extensionOf(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(dot + 1) : '';
}

export function documentMentionDetail(tree: 'documents' | 'assets', extension: string, onDisk = false): string {
  return `${tree === 'documents' ? 'document' : 'file'}${extension ? ` · ${extension}` : ''}${onDisk ? ' · on disk' : ''}`;
}

function folderNames(folders: readonly AssetFolder[], folderId: string): string[] {
  const byId = new Map(folders.map((f) => [f.id, f]));
  const names: string[] = [];
  const seen = new Set<string>();
  for (let folder = byId.get(folderId); folder && !seen.has(folder.id); folder = folder.parentId ? byId.get(folder.parentId) : undefined) {
    seen.add(folder.id);
    names.unshift(folder.name);
  }
  return names;
}

function assetFileName(asset: Asset): string {
  const path = (asset.filePath ?? '').replace(/\\/g, '/');
  const last = path.slice(path.lastIndexOf('/') + 1);
  return last || asset.name;
}

function normalizedPath(path: string): string {
  return path.replace(/\\/g, '/').replace(/^\/+/, '');
}

/** A project-relative path the page may read, or null. */
function confined(path: string): string | null {
  const p = normalizedPath(path);
  return isConfinedRelativePath(p) && !/^[A-Za-z]:/.test(p) ? p : null;
}

// ---- candidates ----

export function buildMentionCandidates(project: Project, flow: FlowGraph | null | undefined): PromptMention[] {
  const taken = new Set<string>();
  const out: PromptMention[] = [];
  const add = (mention: PromptMention) => {
    const key = mention.handle.toLowerCase();
    if (!mention.handle || taken.has(key)) return;
    taken.add(key);
    out.push(mention);
  };
  const data = project.data;
  const templates = new Map(data.entityTemplates.map((t) => [t.id, t]));
  for (const entity of data.entities) {
    const template = templates.get(entity.templateId);
    const handle = entityDisplayName(entity, template);
    add({ handle, kind: 'entity', label: handle, detail: template?.name ?? '', entityId: entity.id });
  }
  for (const variable of data.variables) {
    const handle = qualifiedVariableName(variable, data.variableSets);
    add({ handle, kind: 'variable', label: handle, detail: variable.description.trim() || variable.type, variableId: variable.id });
  }
  for (const node of flow?.nodes ?? []) {
    const handle = (node.data.label ?? '').trim();
    if (handle) add({ handle, kind: 'flowNode', label: handle, detail: node.kind, nodeId: node.id });
  }
  const documentIds = new Set(data.documentFolders.map((f) => f.id));
  for (const asset of data.assets) {
    if (!isTextAsset(asset)) continue;
    const isDocument = documentIds.has(asset.folderId);
    const fileName = assetFileName(asset);
    const names = isDocument ? folderNames(data.documentFolders, asset.folderId) : ['Assets', ...folderNames(data.assetFolders, asset.folderId)];
    const handle = [...names, fileName].join('/');
    add({ handle, kind: 'document', label: handle, detail: documentMentionDetail(isDocument ? 'documents' : 'assets', extensionOf(fileName)), assetId: asset.id });
  }
  return out.sort(byLabel);
}

export function diskPathToHandle(path: string): string {
  if (path.startsWith('documents/')) return path.slice('documents/'.length);
  if (path.startsWith('assets/')) return `Assets/${path.slice('assets/'.length)}`;
  return path;
}

/** Whether a handle is read as a file path at all (before any check of where it leads). */
function readsAsPath(handle: string): boolean {
  const path = normalizedPath(handle);
  return /^[A-Za-z]:/.test(handle) || path.startsWith('Assets/') || path.includes('/') || TEXT_EXTENSIONS.some((ext) => path.toLowerCase().endsWith(ext));
}

export function handleToDiskPath(handle: string): string | null {
  // A drive letter names a place outside the project however it is mapped.
  if (/^[A-Za-z]:/.test(handle)) return null;
  const path = normalizedPath(handle);
  let mapped: string | null = null;
  if (path.startsWith('Assets/')) mapped = `assets/${path.slice('Assets/'.length)}`;
  else if (path.includes('/') || TEXT_EXTENSIONS.some((ext) => path.toLowerCase().endsWith(ext))) mapped = `documents/${path}`;
  return mapped === null ? null : confined(mapped);
}

export async function listDiskDocumentMentions(
  projectFolder: string | null | undefined, project: Project, listFiles: (root: string) => Promise<string[]> = listDiskTextFiles,
): Promise<PromptMention[]> {
  if (!projectFolder || !isDesktopShell()) return [];
  const assetPaths = new Set(project.data.assets.map((a) => normalizedPath(a.filePath ?? '').toLowerCase()));
  const taken = new Set<string>();
  const out: PromptMention[] = [];
  for (const raw of await listFiles(projectFolder)) {
    const path = confined(raw);
    if (!path || assetPaths.has(path.toLowerCase())) continue;
    const handle = diskPathToHandle(path);
    if (taken.has(handle.toLowerCase())) continue;
    taken.add(handle.toLowerCase());
    const tree = path.startsWith('documents/') ? 'documents' : 'assets';
    out.push({ handle, kind: 'document', label: handle, detail: documentMentionDetail(tree, extensionOf(path.slice(path.lastIndexOf('/') + 1)), true), diskFilePath: path });
  }
  return out.sort(byLabel);
}

export function mergeMentionCandidates(project: readonly PromptMention[], disk: readonly PromptMention[]): PromptMention[] {
  const taken = new Set(project.map((m) => m.handle.toLowerCase()));
  return [...project, ...disk.filter((m) => !taken.has(m.handle.toLowerCase()))].sort(byLabel);
}

export function filterMentionCandidates(candidates: readonly PromptMention[], query: string): PromptMention[] {
  const q = query.trim().toLowerCase();
  if (!q) return candidates.slice(0, MENTION_LIST_LIMIT);
  const out: PromptMention[] = [];
  for (const m of candidates) {
    if (m.handle.toLowerCase().includes(q) || m.label.toLowerCase().includes(q) || (m.detail ?? '').toLowerCase().includes(q)) {
      out.push(m);
      if (out.length === MENTION_LIST_LIMIT) break;
    }
  }
  return out;
}

export function findMentionQuery(text: string, caret: number): { query: string; start: number; end: number } | null {
  const before = text.slice(0, caret);
  const match = /@([^\s@]*)$/.exec(before);
  if (!match) return null;
  return { query: match[1], start: match.index, end: caret };
}

// ---- resolution and description ----

export function resolveMention(
  project: Project, flow: FlowGraph | null | undefined, handle: string,
  candidates: readonly PromptMention[] = buildMentionCandidates(project, flow),
): PromptMention | null {
  const lower = handle.toLowerCase();
  const found = candidates.find((m) => m.handle.toLowerCase() === lower);
  if (found) return found;
  const path = handleToDiskPath(handle);
  if (!path) {
    // A path that leaves the project (or names a drive) still names a file:
    // it resolves without a place, so reading it fails instead of vanishing.
    if (!readsAsPath(handle)) return null;
    return { handle, kind: 'document', label: handle, detail: documentMentionDetail('documents', extensionOf(handle.slice(handle.replace(/\\/g, '/').lastIndexOf('/') + 1)), true) };
  }
  const fileName = path.slice(path.lastIndexOf('/') + 1);
  return {
    handle, kind: 'document', label: handle, diskFilePath: path,
    detail: documentMentionDetail(path.startsWith('documents/') ? 'documents' : 'assets', extensionOf(fileName), true),
  };
}

function mentionAsset(project: Project, mention: PromptMention): Asset | undefined {
  return mention.assetId ? project.data.assets.find((a) => a.id === mention.assetId) : undefined;
}

function documentPath(project: Project, mention: PromptMention): string | null {
  const asset = mentionAsset(project, mention);
  const raw = asset?.filePath || mention.diskFilePath || handleToDiskPath(mention.handle);
  return raw ? confined(raw) : null;
}

export function fullMentionPath(projectFolder: string, relative: string): string {
  return `${projectFolder.replace(/[\\/]+$/, '')}/${relative}`.replace(/\\/g, '/');
}

export function describeMention(
  project: Project, flow: FlowGraph | null | undefined, mention: PromptMention, projectFolder?: string | null,
): string {
  const quoted = `"${mention.label}"`;
  const data = project.data;
  if (mention.kind === 'document') {
    const path = documentPath(project, mention);
    if (!path) return `document ${quoted} (file details unavailable)`;
    const parts = [`project text file ${quoted}`, `relativePath=${path}`];
    if (projectFolder) parts.push(`mcpReadPath=${fullMentionPath(projectFolder, path)}`);
    if (!mentionAsset(project, mention)) parts.push('fileOnDiskOnly=true');
    parts.push('Read via MCP read_text_file using mcpReadPath when gathering context.');
    return parts.join('; ');
  }
  if (mention.kind === 'entity') {
    const entity = data.entities.find((e) => e.id === mention.entityId);
    const template = entity && data.entityTemplates.find((t) => t.id === entity.templateId);
    if (!entity || !template) return `${mention.label} (entity, details unavailable)`;
    const parts = [`${template.name} entity ${quoted}`, `id=${entity.id}`];
    for (const field of template.fields) {
      const value = Object.prototype.hasOwnProperty.call(entity.data, field.key) ? entity.data[field.key] : undefined;
      if (value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0)) continue;
      parts.push(`${field.label}: ${typeof value === 'string' ? cut(value) : cut(Array.isArray(value) ? value.join(', ') : String(value))}`);
    }
    return parts.join('; ');
  }
  if (mention.kind === 'variable') {
    const variable = data.variables.find((v) => v.id === mention.variableId);
    if (!variable) return `${mention.label} (variable, details unavailable)`;
    const parts = [`variable ${mention.label}`, `type=${variable.type}`, `default=${JSON.stringify(variable.defaultValue)}`];
    const set = data.variableSets.find((s) => s.id === variable.setId);
    if (set) parts.push(`set=${set.name}`);
    if (variable.description.trim()) parts.push(`description=${variable.description.trim()}`);
    return parts.join('; ');
  }
  const inFlow = flow?.nodes.find((n) => n.id === mention.nodeId);
  const node = inFlow ?? Object.values(data.flows).flatMap((f) => f.nodes).find((n) => n.id === mention.nodeId);
  if (!node) return `flow card ${quoted} (details unavailable)`;
  const parts = [`flow card id=${node.id}`, `kind=${node.kind}`, `label="${node.data.label}"`];
  const content = (node.data.content ?? '').trim();
  if (content) parts.push(`content: ${cut(content)}`);
  return parts.join('; ');
}

function mentionHandles(text: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const match of text.matchAll(/@([^\s@]+)/g)) {
    const key = match[1].toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(match[1]);
  }
  return out;
}

function resolvedMentions(project: Project, flow: FlowGraph | null | undefined, text: string, candidates: readonly PromptMention[]): PromptMention[] {
  const out: PromptMention[] = [];
  const seen = new Set<string>();
  for (const handle of mentionHandles(text)) {
    const mention = resolveMention(project, flow, handle, candidates);
    if (!mention || seen.has(mention.handle.toLowerCase())) continue;
    seen.add(mention.handle.toLowerCase());
    out.push(mention);
  }
  return out;
}

export function buildMentionAppendix(
  project: Project, flow: FlowGraph | null | undefined, text: string,
  candidates: readonly PromptMention[] = buildMentionCandidates(project, flow), options: { projectPath?: string | null } = {},
): { appendix: string; resolved: PromptMention[] } {
  const resolved = resolvedMentions(project, flow, text, candidates);
  if (resolved.length === 0) return { appendix: '', resolved };
  const lines = [
    '=== @-referenced project resources (from the user prompt) ===',
    'Use these existing resources. Do not invent duplicates when the user @-mentioned them.',
    ...resolved.map((m) => `@${m.handle} → ${describeMention(project, flow, m, options.projectPath)}`),
  ];
  return { appendix: lines.join('\n'), resolved };
}

// ---- reading referenced files ----

export interface ReferencedFileReader {
  readAssetBytes(root: string, path: string, assetId: string): Promise<Uint8Array>;
  hasSymlinkComponent(root: string, relativePath: string): Promise<boolean>;
}

const defaultReader: ReferencedFileReader = { readAssetBytes, hasSymlinkComponent };

export async function readReferencedProjectFiles(
  project: Project, flow: FlowGraph | null | undefined, text: string, projectFolder: string | null | undefined,
  reader: ReferencedFileReader = defaultReader,
): Promise<string | null> {
  if (!projectFolder || !isDesktopShell()) return null;
  const documents = resolvedMentions(project, flow, text, buildMentionCandidates(project, flow)).filter((m) => m.kind === 'document');
  if (documents.length === 0) return null;
  const blocks: string[] = [];
  for (const mention of documents) {
    const isAsset = mentionAsset(project, mention) !== undefined;
    const path = documentPath(project, mention);
    if (!path) throw new AiServiceError('MCP_FILE_READ_FAILED', mention.handle);
    let content: string;
    try {
      if (!isAsset && (await reader.hasSymlinkComponent(projectFolder, path))) throw new Error('unreadable');
      const bytes = await reader.readAssetBytes(projectFolder, path, mention.assetId ?? '');
      if (bytes.byteLength > REFERENCED_FILE_LIMIT) throw new Error('too large');
      content = new TextDecoder('utf-8').decode(bytes).trim();
      if (!content) throw new Error('empty');
    } catch {
      throw new AiServiceError(isAsset ? 'MCP_FILE_NOT_FOUND' : 'MCP_FILE_READ_FAILED', mention.handle);
    }
    blocks.push(`Project file @${mention.handle} (${path}):\n${content}`);
  }
  return blocks.join('\n\n---\n\n');
}

export function needsExternalContext(
  project: Project, flow: FlowGraph | null | undefined, text: string, _projectFolder?: string | null,
): boolean {
  if (/https?:\/\//i.test(text)) return true;
  return resolvedMentions(project, flow, text, buildMentionCandidates(project, flow)).some((m) => m.kind !== 'document');
}

export function appendReferencedFiles(prompt: string, files: string | null | undefined): string {
  const trimmed = (files ?? '').trim();
  return trimmed ? `${prompt}\n\n=== Referenced project files ===\n${trimmed}` : prompt;
}

export function appendExternalContext(prompt: string, context: string | null | undefined): string {
  const trimmed = (context ?? '').trim();
  return trimmed ? `${prompt}\n\n=== External context (MCP tools) ===\n${trimmed}` : prompt;
}
