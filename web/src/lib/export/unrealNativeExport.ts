/**
 * The engine export pipeline and the live-sync calls: a project becomes a
 * story graph plus the list of audio files its cards play, handed to the
 * native export or pushed to a running engine.
 */
import { invoke } from '@/platform';
import { fsPath } from '@/lib/persistence/layout';
import type { Project } from '@/lib/model';
import { isEngineEnabled } from './engines';
import { buildStoryGraph, type StoryGraph } from './runtimeGraph';

export interface UnrealAudioAssetRef {
  assetId: string;
  sourcePath: string;
  mimeType: string;
}

export interface UnrealLiveSyncAudioAsset {
  assetId: string;
  sourcePath: string;
  targetPath: string;
}

export interface UnrealSyncStatus {
  running: boolean;
  port: number;
  clientCount: number;
}

interface UnrealExportReply {
  outputDir: string;
  writtenFiles: number;
  copiedAssets: number;
  skippedAssets: string[];
}

export interface EngineExportResult {
  outputDir: string;
  writtenFiles: number;
  copiedAssets: number;
  skippedAssets: number;
  removedDuplicateEdges: number;
  removedOrphanEdges: number;
}

export const DEFAULT_LIVE_SYNC_PORT = 38765;

const AUDIO_EXTENSION = /\.(wav|mp3|ogg)$/i;

export function isAudioAsset(path: string, mimeType: string): boolean {
  return AUDIO_EXTENSION.test(path) || (typeof mimeType === 'string' && mimeType.startsWith('audio/'));
}

/** The audio ids the story's cards use; with `choices`, also the voice lines of choice transitions. */
export function collectAudioIds(story: StoryGraph, choices: boolean): Set<string> {
  const ids = new Set<string>();
  const add = (value: unknown) => {
    if (typeof value === 'string' && value !== '') ids.add(value);
  };
  for (const flow of Object.values(story.flows)) {
    for (const node of flow.nodes) {
      add(node.voiceAssetId);
      add((node.audio as { assetId?: unknown } | undefined)?.assetId);
      if (choices) for (const t of node.transitions) add(t.voiceAssetId);
    }
  }
  return ids;
}

export function exportAudioAssets(story: StoryGraph): UnrealAudioAssetRef[] {
  const ids = collectAudioIds(story, false);
  return story.assets
    .filter((asset) => ids.has(asset.id) && isAudioAsset(asset.path, asset.mimeType))
    .map((asset) => ({ assetId: asset.id, sourcePath: asset.path, mimeType: asset.mimeType }));
}

/** The last part of a path after "/" or "\". */
function fileName(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1];
}

export function liveSyncAudioAssets(story: StoryGraph, projectFolder: string | null): UnrealLiveSyncAudioAsset[] {
  if (!projectFolder) return [];
  const ids = collectAudioIds(story, true);
  return story.assets
    .filter((asset) => ids.has(asset.id) && isAudioAsset(asset.path, asset.mimeType))
    .map((asset) => ({
      assetId: asset.id,
      sourcePath: fsPath(projectFolder, asset.path),
      targetPath: `assets/${fileName(asset.path)}`,
    }));
}

export async function unrealNativeExport(
  project: Project,
  projectFolder: string | null,
  outputDir: string,
): Promise<EngineExportResult> {
  if (!projectFolder) throw 'UNREAL_EXPORT_REQUIRES_SAVED_PROJECT';
  const built = await buildStoryGraph(project);
  const reply = await invoke<UnrealExportReply>('export_unreal_project', {
    projectPath: projectFolder,
    outputDir,
    projectName: project.meta.name,
    story: built.story,
    audioAssets: exportAudioAssets(built.story),
  });
  return {
    outputDir: reply.outputDir,
    writtenFiles: reply.writtenFiles,
    copiedAssets: reply.copiedAssets,
    skippedAssets: reply.skippedAssets.length,
    removedDuplicateEdges: built.removedDuplicateEdges,
    removedOrphanEdges: built.removedOrphanEdges,
  };
}

export async function exportProjectToEngine(
  project: Project,
  projectFolder: string | null,
  engine: string,
  outputDir: string,
): Promise<EngineExportResult> {
  if (!isEngineEnabled(engine)) throw `ENGINE_EXPORT_UNAVAILABLE: ${engine}`;
  return unrealNativeExport(project, projectFolder, outputDir);
}

// ---------------------------------------------------------------------------
// Live sync

/** The fingerprint of the last push the native side took; cleared by start and stop. */
let lastPushedFingerprint: string | null = null;

export function resetLiveSyncFingerprint(): void {
  lastPushedFingerprint = null;
}

/** What a push compares: the story and its audio without any "exportedAt", at any depth. */
export function pushFingerprint(story: StoryGraph, audioAssets: readonly UnrealLiveSyncAudioAsset[]): string {
  return JSON.stringify({ story, audioAssets }, (key, value) => (key === 'exportedAt' ? undefined : value));
}

export async function startLiveSync(port: number = DEFAULT_LIVE_SYNC_PORT): Promise<UnrealSyncStatus> {
  resetLiveSyncFingerprint();
  return invoke<UnrealSyncStatus>('start_unreal_sync_server', { port });
}

export async function stopLiveSync(): Promise<UnrealSyncStatus> {
  resetLiveSyncFingerprint();
  return invoke<UnrealSyncStatus>('stop_unreal_sync_server');
}

export function liveSyncStatus(): Promise<UnrealSyncStatus> {
  return invoke<UnrealSyncStatus>('unreal_sync_status');
}

/** Pushes the project unless it equals the last push; an unchanged story costs one status call. */
export async function pushLiveSync(project: Project, projectFolder: string | null): Promise<UnrealSyncStatus> {
  const { story } = await buildStoryGraph(project);
  const audioAssets = liveSyncAudioAssets(story, projectFolder);
  const fingerprint = pushFingerprint(story, audioAssets);
  if (fingerprint === lastPushedFingerprint) return liveSyncStatus();
  const status = await invoke<UnrealSyncStatus>('push_unreal_story_update', { story, audioAssets });
  lastPushedFingerprint = fingerprint;
  return status;
}
