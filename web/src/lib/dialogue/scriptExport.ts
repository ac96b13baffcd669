/**
 * The recording script of a whole project: every dialogue scene with its
 * spoken lines in playing order, and the four text formats (plus a printable
 * page) that voice actors, audio directors and batch tools receive.
 */
import { entityDisplayName } from '@/lib/model/entities';
import type { Asset, Entity, EntityTemplate, FlowGraph, FlowNode, Project } from '@/lib/model/types';
import type { DialogFilter } from '@/lib/persistence/fileDialogs';
import { stableJson } from '@/lib/persistence/stableJson';
import { audioFileSlug, dialogueLineOrder, suggestedAudioFileName } from './dialogueScript';

export type DialogueScriptFormat = 'csv' | 'markdown' | 'json' | 'jsonl';
export const DIALOGUE_SCRIPT_FORMATS: readonly DialogueScriptFormat[] = ['csv', 'markdown', 'json', 'jsonl'];

export interface DialogueScriptLine {
  id: string;
  sceneId: string;
  sceneName: string;
  flowPath: string[];
  lineIndex: number;
  speakerEntityId?: string;
  speakerName?: string;
  text: string;
  direction?: string;
  voiceAssetId?: string;
  voiceAssetName?: string;
  voiceFileName?: string;
  audioFileName: string;
  audioFileNameSuggested: boolean;
  hasVoice: boolean;
}

export interface DialogueScriptScene {
  id: string;
  name: string;
  flowId: string;
  flowPath: string[];
  lines: DialogueScriptLine[];
}

export interface DialogueScript {
  exportedAt: string;
  project: { id: string; name: string };
  scenes: DialogueScriptScene[];
  lineCount: number;
  linesWithVoice: number;
  linesMissingVoice: number;
}

const flowOf = (project: Project, id: string | undefined): FlowGraph | undefined =>
  id !== undefined && Object.hasOwn(project.data.flows, id) ? project.data.flows[id] : undefined;

const trimmed = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

/** Flow names from the root down to this flow; a cycle or a missing parent ends the walk. */
export function flowNamePath(project: Project, flowId: string): string[] {
  const path: string[] = [];
  const seen = new Set<string>();
  let flow = flowOf(project, flowId);
  while (flow && !seen.has(flow.id)) {
    seen.add(flow.id);
    path.unshift(trimmed(flow.name) || flow.id);
    flow = flowOf(project, flow.parentFlowId);
  }
  return path;
}

/** A scene's spoken cards: its inner flow's dialogue cards when any of them has text, else the card itself. */
export function sceneLineCards(project: Project, card: FlowNode): FlowNode[] {
  const inner = flowOf(project, card.data.childFlowId);
  if (inner) {
    const order = dialogueLineOrder(inner);
    if (order.some((n) => trimmed(n.data.content) !== '')) return order;
  }
  return trimmed(card.data.content) !== '' ? [card] : [];
}

interface SceneCard {
  card: FlowNode;
  flowId: string;
  flowPath: string[];
  lines: FlowNode[];
}

export function dialogueScenes(project: Project): SceneCard[] {
  // One pass instead of asking for each flow's owning scene card, which would scan its parent per flow.
  const sceneFlows = new Set<string>();
  for (const flowId of Object.keys(project.data.flows))
    for (const card of project.data.flows[flowId].nodes) {
      const child = card.kind === 'dialogue' ? card.data.childFlowId : undefined;
      if (child !== undefined && flowOf(project, child)?.parentFlowId === flowId) sceneFlows.add(child);
    }
  const scenes: SceneCard[] = [];
  for (const flowId of Object.keys(project.data.flows)) {
    if (sceneFlows.has(flowId)) continue;
    const flow = project.data.flows[flowId];
    const flowPath = flowNamePath(project, flowId);
    for (const card of flow.nodes) {
      if (card.kind !== 'dialogue') continue;
      const lines = sceneLineCards(project, card);
      if (lines.length > 0) scenes.push({ card, flowId, flowPath, lines });
    }
  }
  const collator = new Intl.Collator();
  const keys = new Map(scenes.map((s) => [s, s.flowPath.join('\u0000')]));
  return scenes.sort(
    (a, b) =>
      collator.compare(keys.get(a)!, keys.get(b)!) ||
      a.card.position.y - b.card.position.y ||
      a.card.position.x - b.card.position.x,
  );
}

/** Trimmed, with ".wav" added unless the name already ends in an extension. */
export function withAudioExtension(name: string): string {
  const text = name.trim();
  if (text === '') return '';
  return /\.[A-Za-z0-9]+$/.test(text) ? text : `${text}.wav`;
}

/** Look-ups by id, built once per script: the first record with an id wins, as a search in list order would. */
interface ScriptLookups {
  entities: Map<string, Entity>;
  templates: Map<string, EntityTemplate>;
  assets: Map<string, Asset>;
}

function byFirstId<T extends { id: string }>(list: readonly T[]): Map<string, T> {
  const map = new Map<string, T>();
  for (const item of list) if (!map.has(item.id)) map.set(item.id, item);
  return map;
}

function lineSpeakerName(lookups: ScriptLookups, card: FlowNode): string | undefined {
  const id = card.data.speakerEntityId;
  const entity = id ? lookups.entities.get(id) : undefined;
  if (entity) return entityDisplayName(entity, lookups.templates.get(entity.templateId));
  return trimmed(card.data.label) || undefined;
}

function dialogueScriptLine(lookups: ScriptLookups, scene: DialogueScriptScene, card: FlowNode, lineIndex: number): DialogueScriptLine | null {
  const text = trimmed(card.data.content);
  if (text === '') return null;
  const data = card.data;
  const speakerName = lineSpeakerName(lookups, card);
  const asset = data.voiceAssetId ? lookups.assets.get(data.voiceAssetId) : undefined;
  const voiceAssetName = asset && asset.name !== '' ? asset.name : undefined;
  const voiceFileName = trimmed(data.voiceFileName) || undefined;
  let audioFileName: string;
  let audioFileNameSuggested = false;
  if (voiceAssetName !== undefined && voiceAssetName.trim() !== '') audioFileName = withAudioExtension(voiceAssetName);
  else if (voiceFileName !== undefined) audioFileName = withAudioExtension(voiceFileName);
  else {
    audioFileName = suggestedAudioFileName(scene.name, speakerName, lineIndex);
    audioFileNameSuggested = true;
  }
  const line: DialogueScriptLine = { id: card.id, sceneId: scene.id, sceneName: scene.name, flowPath: scene.flowPath, lineIndex } as DialogueScriptLine;
  if (data.speakerEntityId) line.speakerEntityId = data.speakerEntityId;
  if (speakerName !== undefined) line.speakerName = speakerName;
  line.text = text;
  const direction = trimmed(data.voiceDirection);
  if (direction !== '') line.direction = direction;
  if (data.voiceAssetId) line.voiceAssetId = data.voiceAssetId;
  if (voiceAssetName !== undefined) line.voiceAssetName = voiceAssetName;
  if (voiceFileName !== undefined) line.voiceFileName = voiceFileName;
  line.audioFileName = audioFileName;
  line.audioFileNameSuggested = audioFileNameSuggested;
  line.hasVoice = Boolean(data.voiceAssetId);
  return line;
}

/** A repeated name (in any case) within one scene gets part of its card id, so no recording overwrites another. */
export function dedupeAudioFileNames(lines: DialogueScriptLine[]): void {
  const seen = new Set<string>();
  for (const line of lines) {
    const name = line.audioFileName;
    if (name === '') continue;
    if (seen.has(name.toLowerCase())) {
      const match = /\.wav$/i.exec(name);
      if (match) line.audioFileName = `${name.slice(0, match.index)}_${line.id.replace(/^node_/, '').slice(-6)}.wav`;
      line.audioFileNameSuggested = true;
    }
    seen.add(line.audioFileName.toLowerCase());
  }
}

export function buildDialogueScript(project: Project, now: Date = new Date()): DialogueScript {
  const scenes: DialogueScriptScene[] = [];
  const lookups: ScriptLookups = {
    entities: byFirstId(project.data.entities),
    templates: byFirstId(project.data.entityTemplates),
    assets: byFirstId(project.data.assets),
  };
  for (const { card, flowId, flowPath, lines: cards } of dialogueScenes(project)) {
    const name = trimmed(card.data.label) || flowPath[flowPath.length - 1] || card.id;
    const scene: DialogueScriptScene = { id: card.id, name, flowId, flowPath, lines: [] };
    cards.forEach((lineCard, i) => {
      const line = dialogueScriptLine(lookups, scene, lineCard, i + 1);
      if (line) scene.lines.push(line);
    });
    dedupeAudioFileNames(scene.lines);
    if (scene.lines.length > 0) scenes.push(scene);
  }
  const lineCount = scenes.reduce((sum, s) => sum + s.lines.length, 0);
  const linesWithVoice = scenes.reduce((sum, s) => sum + s.lines.filter((l) => l.hasVoice).length, 0);
  return {
    exportedAt: now.toISOString(),
    project: { id: project.meta.id, name: project.meta.name },
    scenes,
    lineCount,
    linesWithVoice,
    linesMissingVoice: lineCount - linesWithVoice,
  };
}

export function csvField(value: string): string {
  return /[",\n\r]/.test(value) ? `"${value.replace(/"/g, '""')}"` : value;
}

const CSV_HEADER = ['Audio File Name', 'Character', 'Character ID', 'Text (Dialogue)', 'Context / Direction', 'Node ID'];

export function renderDialogueCsv(script: DialogueScript): string {
  const rows = [CSV_HEADER.join(',')];
  for (const scene of script.scenes)
    for (const l of scene.lines)
      rows.push([l.audioFileName, l.speakerName ?? '', l.speakerEntityId ?? '', l.text, l.direction ?? '', l.id].map(csvField).join(','));
  return `${rows.join('\n')}\n`;
}

export function speakerHeading(line: Pick<DialogueScriptLine, 'speakerName' | 'direction'>): string {
  const name = (line.speakerName ?? 'UNKNOWN').toUpperCase();
  const direction = (line.direction ?? '').trim();
  return direction === '' ? name : `${name} (${direction})`;
}

export function scriptDate(exportedAt: string): string {
  const time = Date.parse(exportedAt);
  return Number.isNaN(time) ? exportedAt.slice(0, 10) : new Date(time).toISOString().slice(0, 10);
}

export function renderAudioScriptMarkdown(script: DialogueScript): string {
  const out = [
    '# QUILLMARK AUDIO SCRIPT',
    '',
    `**Project:** ${script.project.name}`,
    `**Exported:** ${scriptDate(script.exportedAt)}`,
    `**Lines:** ${script.lineCount} (${script.linesMissingVoice} without recorded VO)`,
    '',
    '---',
    '',
  ];
  for (const scene of script.scenes) {
    out.push(`## ${scene.name}`);
    if (scene.flowPath.length > 0) out.push(`*Flow: ${scene.flowPath.join(' › ')}*`);
    out.push('');
    for (const line of scene.lines) out.push(speakerHeading(line), `[File: ${line.audioFileName}]`, `„${line.text}”`, '');
    out.push('---', '');
  }
  return `${out.join('\n').trimEnd()}\n`;
}

function renderJsonLines(script: DialogueScript): string {
  let text = '';
  for (const scene of script.scenes)
    for (const l of scene.lines)
      text += `${JSON.stringify({
        audioFileName: l.audioFileName,
        audioFileNameSuggested: l.audioFileNameSuggested,
        direction: l.direction ?? null,
        flowPath: l.flowPath,
        hasVoice: l.hasVoice,
        id: l.id,
        lineIndex: l.lineIndex,
        scene: scene.name,
        sceneId: l.sceneId,
        speaker: l.speakerName ?? null,
        speakerEntityId: l.speakerEntityId ?? null,
        text: l.text,
        voiceAssetId: l.voiceAssetId ?? null,
        voiceAssetName: l.voiceAssetName ?? null,
      })}\n`;
  return text;
}

export function renderDialogueScript(script: DialogueScript, format: DialogueScriptFormat): string {
  switch (format) {
    case 'csv':
      return renderDialogueCsv(script);
    case 'markdown':
      return renderAudioScriptMarkdown(script);
    case 'json':
      return stableJson(script);
    case 'jsonl':
      return renderJsonLines(script);
  }
}

export function escapeHtml(text: string): string {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

const PRINT_STYLE = `@page { margin: 2cm; }
body { max-width: 720px; margin: 0 auto; padding: 24px; font-family: "Segoe UI", system-ui, sans-serif; color: #111; line-height: 1.5; }
h1 { text-transform: uppercase; font-size: 1.35rem; letter-spacing: 0.04em; }
.meta { color: #444; font-size: 0.9rem; margin-bottom: 24px; }
.meta p { margin: 0; }
section.scene { break-inside: avoid; page-break-inside: avoid; margin-bottom: 28px; padding-bottom: 16px; border-bottom: 1px solid #ddd; }
section.scene h2 { font-size: 1.1rem; }
p.flow { font-style: italic; color: #666; font-size: 0.85rem; }
.line { margin-bottom: 16px; }
.line p { margin: 0; }
p.speaker { font-weight: bold; text-transform: uppercase; font-size: 0.95rem; }
p.file { color: #666; font-size: 0.8rem; }
p.dialogue { font-size: 1rem; }`;

export function renderPrintableAudioScript(script: DialogueScript): string {
  const e = escapeHtml;
  const scenes = script.scenes.map((scene) => {
    const lines = scene.lines.map(
      (l) =>
        `<div class="line">\n<p class="speaker">${e(speakerHeading(l))}</p>\n<p class="file">[File: ${e(l.audioFileName)}]</p>\n<p class="dialogue">„${e(l.text)}”</p>\n</div>`,
    );
    const flow = scene.flowPath.length > 0 ? `\n<p class="flow">Flow: ${e(scene.flowPath.join(' › '))}</p>` : '';
    return `<section class="scene">\n<h2>${e(scene.name)}</h2>${flow}\n${lines.join('\n')}\n</section>`;
  });
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>${e(script.project.name)} — Audio Script</title>
<style>
${PRINT_STYLE}
</style>
</head>
<body>
<h1>Quillmark Audio Script</h1>
<div class="meta">
<p><strong>Project:</strong> ${e(script.project.name)}</p>
<p><strong>Exported:</strong> ${e(scriptDate(script.exportedAt))}</p>
<p><strong>Lines:</strong> ${script.lineCount}</p>
</div>
${scenes.join('\n')}
</body>
</html>
`;
}

/** Prints through a hidden frame, so the page itself never changes; the frame goes once printing ends. */
export function printAudioScript(script: DialogueScript): void {
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  Object.assign(frame.style, { position: 'fixed', right: '0', bottom: '0', width: '0', height: '0', border: '0', visibility: 'hidden' });
  document.body.appendChild(frame);
  const win = frame.contentWindow;
  const doc = frame.contentDocument ?? win?.document;
  if (!win || !doc) {
    frame.remove();
    return;
  }
  doc.open();
  doc.write(renderPrintableAudioScript(script));
  doc.close();
  let removed = false;
  const remove = () => {
    if (removed) return;
    removed = true;
    clearTimeout(timer);
    frame.remove();
  };
  const timer = setTimeout(remove, 60_000);
  win.addEventListener('afterprint', remove);
  win.focus();
  setTimeout(() => {
    if (!removed) win.print();
  }, 250);
}

/** The base of a download's name: the project name as a slug, underscores read as blanks. */
function scriptFileBase(projectName: string): string {
  const slug = audioFileSlug(String(projectName ?? '').replace(/_/g, ' '));
  // audioFileSlug falls back to "line" for an empty result; a download wants "project".
  const hasContent = /[a-z0-9]/.test(
    String(projectName ?? '')
      .normalize('NFD')
      .replace(/[\u0300-\u036f]/g, '')
      .toLowerCase(),
  );
  return hasContent ? slug : 'project';
}

const FORMAT_FILES: Record<DialogueScriptFormat, { suffix: string; mime: string; filter: string; ext: string }> = {
  csv: { suffix: '_dialogue_audio.csv', mime: 'text/csv', filter: 'CSV', ext: 'csv' },
  markdown: { suffix: '_audio_script.md', mime: 'text/markdown', filter: 'Markdown', ext: 'md' },
  json: { suffix: '_dialogue_audio.json', mime: 'application/json', filter: 'JSON', ext: 'json' },
  jsonl: { suffix: '_dialogue_audio.jsonl', mime: 'application/json', filter: 'JSON Lines', ext: 'jsonl' },
};

export function dialogueScriptFileName(projectName: string, format: DialogueScriptFormat): string {
  return `${scriptFileBase(projectName)}${FORMAT_FILES[format].suffix}`;
}

export function dialogueScriptMimeType(format: DialogueScriptFormat): string {
  return FORMAT_FILES[format].mime;
}

export function dialogueScriptFileFilters(format: DialogueScriptFormat): DialogFilter[] {
  return [{ name: FORMAT_FILES[format].filter, extensions: [FORMAT_FILES[format].ext] }];
}
