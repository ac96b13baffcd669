/**
 * The dialogue copilot's prompts and its one model request: write a new
 * spoken line for a dialogue card or rewrite the card's text. Everything here
 * is pure text over a context the card hands over, except the request itself
 * and the appendix step, whose outside calls can be replaced in tests.
 */
import type { McpServerSettings } from '@/lib/settings/types';
import type { FlowGraph, FlowNodeData, Project } from '@/lib/model/types';
import { entityDisplayName } from '@/lib/model/entities';
import { conversationSoFar, sceneCast } from '@/lib/flow/dialogueScenes';
import { sceneOwnerOf } from '@/lib/flow/dialogueCardModel';
import { AiServiceError, requestChatCompletion, type AiProviderConfig } from './gateway';
import { needsExternalContext, readReferencedProjectFiles } from './mentions';
import { gatherCopilotContext, looksLikeFileRequest, type ToolLoopCallbacks } from './toolCalling';

export interface CopilotHistoryLine { speakerName?: string; text: string }

export interface DialogueCopilotContext {
  sceneLabel?: string;
  speakerName?: string;
  speakerNotes?: string;
  text: string;
  isLine: boolean;
  conversationHistory?: CopilotHistoryLine[];
}

export type DialogueCopilotAction =
  | 'generate' | 'shorten' | 'polish' | 'tone_angry' | 'tone_arrogant' | 'tone_friendly' | 'tone_formal'
  | 'translate_en' | 'translate_hu' | 'translate_de' | 'custom';

export const copilotActionInstructions: Record<Exclude<DialogueCopilotAction, 'custom'>, string> = {
  generate: 'Write the next natural spoken line for a narrative game (fits a dialogue UI bubble). Respond to the conversation so far. Match the current speaker.',
  shorten: 'Shorten to fit a game UI dialogue bubble (about 100 characters if possible). Keep the meaning.',
  polish: 'Fix grammar and clarity. Keep the same meaning and language.',
  tone_angry: 'Rewrite with an angry, intense tone. Same language as the original.',
  tone_arrogant: 'Rewrite with an arrogant, proud tone. Same language as the original.',
  tone_friendly: 'Rewrite with a warm, friendly tone. Same language as the original.',
  tone_formal: 'Rewrite in a formal, dignified tone. Same language as the original.',
  translate_en: 'Translate to English.',
  translate_hu: 'Translate to Hungarian.',
  translate_de: 'Translate to German.',
};

/** The preset buttons, in the order the panel shows them. */
export const copilotPresetActions: readonly DialogueCopilotAction[] = [
  'shorten', 'polish', 'tone_angry', 'tone_friendly', 'tone_formal', 'translate_en', 'translate_hu',
];

const WRITER_PROMPT = [
  'You are a narrative game dialogue writer for Quillmark.',
  'Return ONLY the new dialogue text.',
  'No markdown, no quotes, no speaker labels, no explanations.',
  'Write one spoken line unless the user explicitly asks for more.',
].join('\n');

const EDITOR_PROMPT = [
  'You are a narrative game dialogue editor for Quillmark.',
  'Return ONLY the rewritten dialogue text.',
  'No markdown, no quotes, no labels, no explanations.',
  'Preserve line breaks only if the input had multiple paragraphs.',
].join('\n');

export function copilotSystemPrompt(writing: boolean): string {
  return writing ? WRITER_PROMPT : EDITOR_PROMPT;
}

const blank = (text: string | undefined | null) => (text ?? '').trim() === '';
const hasText = (context: DialogueCopilotContext) => !blank(context.text);

export function isCopilotGenerateMode(context: DialogueCopilotContext, action: DialogueCopilotAction): boolean {
  return !hasText(context) || action === 'generate';
}

export function hasCopilotContext(context: DialogueCopilotContext): boolean {
  return !blank(context.sceneLabel) || !blank(context.speakerName) || !blank(context.speakerNotes) || (context.conversationHistory?.length ?? 0) > 0;
}

function contextLines(context: DialogueCopilotContext): string[] {
  const lines: string[] = [];
  if (!blank(context.sceneLabel)) lines.push(`Scene / beat: ${context.sceneLabel!.trim()}`);
  if (!blank(context.speakerName)) lines.push(`Speaker: ${context.speakerName!.trim()}`);
  if (!blank(context.speakerNotes)) lines.push(`Speaker notes: ${context.speakerNotes!.trim()}`);
  return lines;
}

const historyLine = (line: CopilotHistoryLine) => (line.speakerName ? `${line.speakerName}: ${line.text}` : line.text);

export function buildCopilotUserMessage(context: DialogueCopilotContext, action: DialogueCopilotAction, instruction?: string): string {
  const writing = isCopilotGenerateMode(context, action);
  let first: string;
  if (action === 'custom') {
    const typed = (instruction ?? '').trim();
    first = typed !== '' ? typed : writing ? 'Write a spoken line for this scene and speaker.' : 'Improve this dialogue.';
  } else {
    first = copilotActionInstructions[action];
  }
  const lines = [first, '', ...contextLines(context)];
  lines.push(context.isLine
    ? 'This is a single spoken line inside a dialogue scene.'
    : 'This is scene-level text (summary note or a one-line monologue on the card).');
  const history = context.conversationHistory ?? [];
  if (history.length > 0) {
    lines.push('', 'Conversation so far (earlier lines in this scene):', ...history.map(historyLine), '',
      'Write the next line for the current speaker. Continue naturally; do not repeat earlier lines.');
  }
  if (writing) lines.push('', 'There is no existing dialogue text on this card yet.');
  else lines.push('', 'Text to rewrite:', context.text.trim());
  return lines.join('\n');
}

export function buildCopilotContextRequest(context: DialogueCopilotContext, action: DialogueCopilotAction, instruction?: string): string {
  const lines = contextLines(context);
  if (hasText(context)) lines.push(`Current dialogue text: ${context.text.trim()}`);
  if (action === 'custom') {
    if (!blank(instruction)) lines.push(`User instruction: ${instruction!.trim()}`);
  } else {
    lines.push(`Copilot action: ${action}`);
  }
  const history = context.conversationHistory ?? [];
  if (history.length > 0) lines.push('', 'Conversation so far in this scene:', ...history.map(historyLine));
  lines.push('', 'Gather external reference material (files, URLs, lore) needed for this dialogue task. Do not write or rewrite dialogue yet.');
  return lines.join('\n');
}

/** One leading and one trailing straight quote go; curly quotes are the writer's own. */
export function stripCopilotQuotes(answer: string): string {
  let out = answer;
  if (out.startsWith('"') || out.startsWith("'")) out = out.slice(1);
  if (out.endsWith('"') || out.endsWith("'")) out = out.slice(0, -1);
  return out;
}

export interface GenerateDialogueLineOptions { userMessageAppendix?: string }

export async function generateDialogueLine(
  config: AiProviderConfig,
  context: DialogueCopilotContext,
  mode: DialogueCopilotAction,
  customInstruction?: string,
  options: GenerateDialogueLineOptions = {},
  request: typeof requestChatCompletion = requestChatCompletion,
): Promise<string> {
  const text = hasText(context);
  if (!text && mode !== 'generate' && mode !== 'custom') throw new AiServiceError('AI_EMPTY_PROMPT');
  if (mode === 'custom' && blank(customInstruction) && !text && blank(context.sceneLabel) && blank(context.speakerName) && blank(context.speakerNotes)) {
    throw new AiServiceError('AI_EMPTY_PROMPT');
  }
  const system = copilotSystemPrompt(isCopilotGenerateMode(context, mode));
  let message = buildCopilotUserMessage(context, mode, customInstruction);
  const appendix = (options.userMessageAppendix ?? '').trim();
  if (appendix !== '') message = `${message}\n\n${appendix}`;
  const answer = (await request(config, system, [{ role: 'user', content: message }])).trim();
  if (answer === '') throw new AiServiceError('AI_EMPTY_RESPONSE');
  return stripCopilotQuotes(answer);
}

// ---- the appendix: referenced files and external context ----

export interface CopilotAppendixInput {
  context: DialogueCopilotContext;
  action: DialogueCopilotAction;
  instruction?: string;
  /** The MCP servers linked to the copilot; none means no appendix at all. */
  servers: readonly McpServerSettings[];
  config: AiProviderConfig | null;
  project: Project | null;
  flow: FlowGraph | null;
  projectFolder: string | null;
  callbacks: ToolLoopCallbacks;
}

export interface CopilotAppendixDeps {
  readFiles: (project: Project, flow: FlowGraph | null, text: string, folder: string) => Promise<string | null>;
  gather: typeof gatherCopilotContext;
}

const defaultAppendixDeps: CopilotAppendixDeps = {
  readFiles: (project, flow, text, folder) => readReferencedProjectFiles(project, flow, text, folder),
  gather: gatherCopilotContext,
};

/** The text scanned for @-mentioned files: what the writer wrote into the request, line by line. */
export function copilotScanText(context: DialogueCopilotContext, action: DialogueCopilotAction, instruction?: string): string {
  const parts = [context.sceneLabel, context.speakerNotes, context.text, action === 'custom' ? instruction : undefined];
  const history = (context.conversationHistory ?? []).map((l) => l.text).filter((t) => t !== '').join('\n');
  return [...parts, history].filter((p): p is string => typeof p === 'string' && p !== '').join('\n');
}

export async function buildCopilotAppendix(input: CopilotAppendixInput, deps: CopilotAppendixDeps = defaultAppendixDeps): Promise<string | undefined> {
  const { context, action, instruction, servers, config, project, flow, projectFolder } = input;
  if (servers.length === 0) return undefined;
  const blocks: string[] = [];
  let readSomething = false;
  if (project && projectFolder) {
    const files = (await deps.readFiles(project, flow, copilotScanText(context, action, instruction), projectFolder))?.trim() ?? '';
    if (files !== '') {
      readSomething = true;
      blocks.push(`=== Referenced project files ===\n${files}`);
    }
  }
  if (config && project) {
    const request = buildCopilotContextRequest(context, action, instruction);
    const wanted = needsExternalContext(project, flow, request, projectFolder)
      || (looksLikeFileRequest(request) && !readSomething)
      || /https?:\/\//.test(request);
    if (wanted) {
      const gathered = (await deps.gather(config, request, servers, input.callbacks, {
        projectPath: projectFolder, project, flow, skipFileReadCheck: readSomething,
      }))?.trim() ?? '';
      if (gathered !== '') blocks.push(`=== External context (MCP tools) ===\n${gathered}`);
    }
  }
  return blocks.length > 0 ? blocks.join('\n\n') : undefined;
}

// ---- what the card hands over ----

function valueText(value: unknown): string {
  if (Array.isArray(value)) return value.map(String).join(', ');
  return String(value);
}

/**
 * The context of one dialogue card, worked out when its copilot opens (never
 * while the card merely draws): the scene, the speaker with the filled fields
 * of its template, the typed text and, on a line, what was said before it.
 */
export function dialogueCopilotContext(
  project: Project, flowId: string | null, cardId: string, typed: { label: string; content: string },
): DialogueCopilotContext {
  const flows = project.data.flows;
  const flow = flowId && Object.hasOwn(flows, flowId) ? flows[flowId] : undefined;
  const card = flow?.nodes.find((n) => n.id === cardId);
  const owner = sceneOwnerOf(flows, flowId);
  const isLine = owner !== undefined;
  const ownerLabel = owner && typeof owner.data.label === 'string' ? owner.data.label.trim() : '';
  const sceneLabel = (isLine && ownerLabel) || typed.label.trim();
  const data: Partial<FlowNodeData> = card?.data ?? {};
  let speakerId: string | undefined;
  if (isLine) {
    speakerId = typeof data.speakerEntityId === 'string' && data.speakerEntityId ? data.speakerEntityId : undefined;
  } else {
    speakerId = sceneCast(data)[0];
  }
  const speaker = speakerId ? project.data.entities.find((e) => e.id === speakerId) : undefined;
  const template = speaker ? project.data.entityTemplates.find((t) => t.id === speaker.templateId) : undefined;
  const context: DialogueCopilotContext = { text: typed.content, isLine };
  if (sceneLabel) context.sceneLabel = sceneLabel;
  if (speaker) context.speakerName = entityDisplayName(speaker, template);
  if (speaker && template) {
    const notes: string[] = [];
    for (const field of template.fields) {
      const value = Object.hasOwn(speaker.data, field.key) ? speaker.data[field.key] : undefined;
      if (value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0)) continue;
      notes.push(`${field.label}: ${valueText(value)}`);
    }
    if (notes.length > 0) context.speakerNotes = notes.join('; ');
  }
  if (isLine && flowId) context.conversationHistory = conversationSoFar(project, flowId, cardId);
  return context;
}
