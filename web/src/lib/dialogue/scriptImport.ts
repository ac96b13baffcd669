/**
 * Readers for dialogue scripts: the formats this program exports, and the
 * looser shapes other tools write (a CSV with a scene column, a Markdown
 * script with Hungarian file labels).
 */
import type { DialogueScriptFormat } from './scriptExport';

export interface DialogueImportLine {
  text: string;
  speakerName?: string;
  speakerEntityId?: string;
  direction?: string;
  audioFileName?: string;
  sourceNodeId?: string;
}

export interface DialogueImportScene {
  name: string;
  flowPath?: string[];
  lines: DialogueImportLine[];
}

export class DialogueScriptError extends Error {
  constructor(readonly code: 'UNKNOWN_FORMAT') {
    super(code);
    this.name = 'DialogueScriptError';
  }
}

const EXTENSION_FORMATS: Record<string, DialogueScriptFormat> = {
  csv: 'csv',
  md: 'markdown',
  markdown: 'markdown',
  jsonl: 'jsonl',
  json: 'json',
};

const splitLines = (text: string): string[] => text.split(/\r?\n/);

export function detectDialogueScriptFormat(content: string, fileName?: string | null): DialogueScriptFormat | undefined {
  if (fileName) {
    const dot = fileName.lastIndexOf('.');
    const extension = (dot >= 0 ? fileName.slice(dot + 1) : fileName).toLowerCase();
    if (Object.hasOwn(EXTENSION_FORMATS, extension)) return EXTENSION_FORMATS[extension];
  }
  const text = String(content ?? '').trim();
  if (text === '') return undefined;
  if (text.startsWith('{')) {
    try {
      const value = JSON.parse(text) as unknown;
      if (value && typeof value === 'object' && Array.isArray((value as { scenes?: unknown }).scenes)) return 'json';
    } catch {
      // Not one JSON document: JSON Lines or something else.
    }
  }
  if (text.includes('Audio File Name') && text.includes('Text (Dialogue)')) return 'csv';
  if (splitLines(text).some((line) => /^#\s+QUILLMARK AUDIO SCRIPT/.test(line) || /^##\s/.test(line))) return 'markdown';
  const first = splitLines(text)[0].trim();
  if (first.startsWith('{') && first.endsWith('}')) return 'jsonl';
  return undefined;
}

export function parseDialogueScript(content: string, format?: DialogueScriptFormat | null, fileName?: string | null): DialogueImportScene[] {
  const chosen = format ?? detectDialogueScriptFormat(content, fileName);
  switch (chosen) {
    case 'json':
      return parseDialogueJson(content);
    case 'jsonl':
      return parseDialogueJsonLines(content);
    case 'csv':
      return parseDialogueCsv(content);
    case 'markdown':
      return parseAudioScriptMarkdown(content);
    default:
      throw new DialogueScriptError('UNKNOWN_FORMAT');
  }
}

/** null counts as absent; anything else is kept for the import to judge. */
const present = <T>(value: unknown): T | undefined => (value === null || value === undefined ? undefined : (value as T));

function withOptional(line: DialogueImportLine, key: Exclude<keyof DialogueImportLine, 'text'>, value: unknown): void {
  if (value !== undefined) line[key] = value as string;
}

export function parseDialogueJson(content: string): DialogueImportScene[] {
  const root = JSON.parse(content) as { scenes?: unknown } | null;
  const scenes = root && typeof root === 'object' ? root.scenes : undefined;
  if (!Array.isArray(scenes)) return [];
  return scenes.map((scene: Record<string, unknown>) => {
    if (!scene || !Array.isArray(scene.lines)) throw new Error('A scene of the script has no list of lines.');
    const lines = (scene.lines as Record<string, unknown>[]).map((raw) => {
      const line: DialogueImportLine = { text: raw?.text as string };
      withOptional(line, 'speakerName', present(raw?.speakerName));
      withOptional(line, 'speakerEntityId', present(raw?.speakerEntityId));
      withOptional(line, 'direction', present(raw?.direction));
      withOptional(line, 'audioFileName', present(raw?.audioFileName));
      withOptional(line, 'sourceNodeId', present(raw?.id));
      return line;
    });
    const result: DialogueImportScene = { name: scene.name as string, lines };
    if (scene.flowPath !== undefined) result.flowPath = scene.flowPath as string[];
    return result;
  });
}

export function parseDialogueJsonLines(content: string): DialogueImportScene[] {
  const scenes = new Map<string, DialogueImportScene>();
  for (const raw of splitLines(String(content ?? ''))) {
    const source = raw.trim();
    if (source === '') continue;
    const record = JSON.parse(source) as Record<string, unknown> | null;
    if (!record || typeof record !== 'object') continue;
    const text = typeof record.text === 'string' ? record.text.trim() : '';
    if (text === '') continue;
    const sceneName = (typeof record.scene === 'string' ? record.scene.trim() : '') || 'Imported scene';
    const sceneId = present<unknown>(record.sceneId);
    const key = sceneId !== undefined ? `id:${String(sceneId)}` : `name:${sceneName}`;
    let scene = scenes.get(key);
    if (!scene) {
      scene = { name: sceneName, lines: [] };
      scenes.set(key, scene);
    }
    const line: DialogueImportLine = { text };
    withOptional(line, 'speakerName', present(record.speaker));
    withOptional(line, 'speakerEntityId', present(record.speakerEntityId));
    withOptional(line, 'direction', present(record.direction));
    withOptional(line, 'audioFileName', present(record.audioFileName));
    withOptional(line, 'sourceNodeId', present(record.id));
    scene.lines.push(line);
  }
  return [...scenes.values()];
}

/** Records of a CSV text: a line break inside a quoted field belongs to the field. */
function csvRecords(text: string): string[] {
  const records: string[] = [];
  let inQuotes = false;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    // A doubled quote inside a quoted part toggles twice, which leaves the state as it was.
    if (ch === '"') inQuotes = !inQuotes;
    else if (ch === '\n' && !inQuotes) {
      records.push(text.slice(start, i > start && text[i - 1] === '\r' ? i - 1 : i));
      start = i + 1;
    }
  }
  records.push(text.slice(start));
  return records.map((r) => r.trim()).filter((r) => r !== '');
}

export function splitCsvRecord(record: string): string[] {
  const fields: string[] = [];
  let field = '';
  let inQuotes = false;
  for (let i = 0; i < record.length; i++) {
    const ch = record[i];
    if (inQuotes) {
      if (ch === '"') {
        if (record[i + 1] === '"') {
          field += '"';
          i++;
        } else inQuotes = false;
      } else field += ch;
    } else if (ch === '"') inQuotes = true;
    else if (ch === ',') {
      fields.push(field);
      field = '';
    } else field += ch;
  }
  fields.push(field);
  return fields;
}

export function parseDialogueCsv(content: string): DialogueImportScene[] {
  const records = csvRecords(String(content ?? ''));
  if (records.length < 2) return [];
  const header = splitCsvRecord(records[0]).map((f) => f.trim().toLowerCase());
  const column = (fits: (field: string) => boolean): number => header.findIndex(fits);
  const columns = {
    audio: column((f) => f.includes('audio file')),
    character: column((f) => f === 'character'),
    characterId: column((f) => f === 'character id' || f === 'characterid'),
    text: column((f) => f.includes('text')),
    direction: column((f) => f.includes('direction') || f.includes('context')),
    nodeId: column((f) => f.includes('node id')),
    scene: column((f) => f === 'scene'),
  };
  if (columns.text < 0) return [];
  const scenes = new Map<string, DialogueImportScene>();
  for (const record of records.slice(1)) {
    const fields = splitCsvRecord(record);
    const field = (index: number): string | undefined => (index >= 0 && index < fields.length ? fields[index].trim() : undefined);
    const text = field(columns.text) ?? '';
    if (text === '') continue;
    const sceneName = field(columns.scene) || 'Imported dialogue';
    let scene = scenes.get(sceneName);
    if (!scene) {
      scene = { name: sceneName, lines: [] };
      scenes.set(sceneName, scene);
    }
    const line: DialogueImportLine = { text };
    withOptional(line, 'speakerName', field(columns.character));
    withOptional(line, 'speakerEntityId', field(columns.characterId) || undefined);
    withOptional(line, 'direction', field(columns.direction));
    withOptional(line, 'audioFileName', field(columns.audio));
    withOptional(line, 'sourceNodeId', field(columns.nodeId));
    scene.lines.push(line);
  }
  return [...scenes.values()];
}

export function unquoteDialogueText(text: string): string {
  const t = text.trim();
  if (t.length >= 2 && ((t.startsWith('„') && t.endsWith('”')) || (t.startsWith('"') && t.endsWith('"')))) return t.slice(1, -1).trim();
  return t;
}

const SKIPPED_MARKDOWN = ['# QUILLMARK', '**Project:', '**Exported:', '**Lines:'];
const FILE_LINE = /^\[(?:file|fájlnév):\s*(.*)\]$/iu;
const SPEAKER_LINE = /^[A-Z0-9ÁÉÍÓÖŐÚÜŰ][A-Z0-9ÁÉÍÓÖŐÚÜŰ\s.'-]+$/u;

export function parseAudioScriptMarkdown(content: string): DialogueImportScene[] {
  const scenes: DialogueImportScene[] = [];
  let scene: DialogueImportScene | undefined;
  let speaker: string | undefined;
  let direction: string | undefined;
  let file: string | undefined;
  const clearPending = () => {
    speaker = direction = file = undefined;
  };
  for (const raw of splitLines(String(content ?? ''))) {
    const line = raw.trim();
    if (line === '' || line === '---' || SKIPPED_MARKDOWN.some((p) => line.startsWith(p))) continue;
    if (line.startsWith('## ')) {
      scene = { name: line.slice(3).trim() || 'Imported scene', lines: [] };
      scenes.push(scene);
      clearPending();
      continue;
    }
    if (line.startsWith('*Flow:')) continue;
    const fileMatch = FILE_LINE.exec(line);
    if (fileMatch) {
      const name = fileMatch[1].trim();
      const last = scene?.lines[scene.lines.length - 1];
      // A file line right after a spoken line that had no heading belongs to that line.
      if (name !== '' && last && speaker === undefined && direction === undefined && last.audioFileName === undefined) last.audioFileName = name;
      else file = name;
      continue;
    }
    const quoted = line.startsWith('„') || line.startsWith('"');
    const open = line.indexOf('(');
    if (!quoted && line.endsWith(')') && open >= 1 && line.slice(0, open).trim() !== '') {
      speaker = line.slice(0, open).trim();
      direction = line.slice(open + 1, -1).trim();
      continue;
    }
    if (line.length < 80 && SPEAKER_LINE.test(line)) {
      speaker = line;
      direction = undefined;
      continue;
    }
    if (quoted) {
      if (scene) {
        const entry: DialogueImportLine = { text: unquoteDialogueText(line) };
        if (speaker !== undefined) entry.speakerName = speaker;
        if (direction !== undefined) entry.direction = direction;
        if (file !== undefined) entry.audioFileName = file;
        scene.lines.push(entry);
      }
      clearPending();
    }
  }
  return scenes.filter((s) => s.lines.length > 0);
}
