/**
 * Picking folders and files and saving exchange files. In the shell these
 * open the native dialogs; in a plain browser the pickers give null and the
 * savers download the file.
 */
import {
  bytesToList,
  downloadBlob,
  fsReadTextFile,
  invoke,
  isDesktopShell,
  openDialog,
  saveDialog,
  type DialogFilter,
  type OpenDialogOptions,
} from '@/platform';
import { lastSegment } from './layout';

export type { DialogFilter } from '@/platform';

const JSON_FILTERS: DialogFilter[] = [{ name: 'JSON', extensions: ['json'] }];

async function pickSinglePath(options: OpenDialogOptions): Promise<string | null> {
  if (!isDesktopShell()) return null;
  const chosen = await openDialog(options);
  return typeof chosen === 'string' && chosen !== '' ? chosen : null;
}

export function pickFolder(title: string): Promise<string | null> {
  return pickSinglePath({ directory: true, multiple: false, recursive: true, title });
}

export function pickFolderForNewProject(title: string): Promise<string | null> {
  return pickSinglePath({ directory: true, multiple: false, recursive: true, title, canCreateDirectories: true });
}

async function pickTextFile(title: string, filter: DialogFilter): Promise<{ content: string; path: string } | null> {
  const path = await pickSinglePath({ title, multiple: false, filters: [filter] });
  if (path === null) return null;
  return { content: await fsReadTextFile(path), path };
}

export async function pickDialogueScriptFile(title: string): Promise<{ content: string; fileName: string } | null> {
  const picked = await pickTextFile(title, { name: 'Dialogue script', extensions: ['csv', 'md', 'json', 'jsonl'] });
  return picked && { content: picked.content, fileName: lastSegment(picked.path) };
}

export async function pickCsvFile(title: string): Promise<{ content: string; fileName: string } | null> {
  const picked = await pickTextFile(title, { name: 'CSV', extensions: ['csv'] });
  return picked && { content: picked.content, fileName: lastSegment(picked.path) };
}

export async function pickCanvasPackageFile(title: string): Promise<{ content: string; fileName: string } | null> {
  const picked = await pickTextFile(title, { name: 'Quillmark canvas', extensions: ['json'] });
  return picked && { content: picked.content, fileName: lastSegment(picked.path) };
}

export async function pickJsonFile(title: string): Promise<{ content: string; path: string } | null> {
  return pickTextFile(title, { name: 'JSON', extensions: ['json'] });
}

/** True when written (or downloaded); false when the writer cancelled the dialog. */
export async function saveTextFileAs(
  title: string,
  defaultFileName: string,
  text: string,
  filters: DialogFilter[] = JSON_FILTERS,
  mimeType = 'application/json',
): Promise<boolean> {
  if (!isDesktopShell()) {
    downloadBlob(defaultFileName, new Blob([text], { type: mimeType }));
    return true;
  }
  const path = await saveDialog({ title, defaultPath: defaultFileName, filters });
  if (path === null || path === '') return false;
  await invoke('write_selected_text_file', { path, contents: text });
  return true;
}

export async function saveBinaryFileAs(
  title: string,
  defaultFileName: string,
  bytes: Uint8Array,
  filters: DialogFilter[],
  mimeType: string,
): Promise<boolean> {
  if (!isDesktopShell()) {
    downloadBlob(defaultFileName, new Blob([bytes as BlobPart], { type: mimeType }));
    return true;
  }
  const path = await saveDialog({ title, defaultPath: defaultFileName, filters });
  if (path === null || path === '') return false;
  await invoke('write_selected_binary_file', { path, contents: bytesToList(bytes) });
  return true;
}

// ---------------------------------------------------------------------------
// Exchange-file names

/** A file-name stem: ASCII letters, digits, "_", "-", "." kept; other runs become "_"; blanks become "_". */
export function exchangeFileStem(text: string, fallback: string): string {
  const stem = String(text ?? '')
    .trim()
    .replace(/[^A-Za-z0-9_\-. ]+/g, '_')
    .replace(/\s+/g, '_');
  return stem === '' ? fallback : stem;
}

export function projectExportFileName(projectName: string): string {
  return `${exchangeFileStem(projectName, 'project')}.json`;
}

export function flowSnapshotFileName(projectName: string, flowName: string): string {
  return `${exchangeFileStem(projectName, 'project')}_${exchangeFileStem(flowName, 'canvas')}.flow.json`;
}

export function simulationExportFileName(projectName: string, flowName: string): string {
  return `${exchangeFileStem(projectName, 'project')}_${exchangeFileStem(flowName, 'canvas')}.simulation.json`;
}
