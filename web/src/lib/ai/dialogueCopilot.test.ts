import { describe, expect, it, vi } from 'vitest';
import type { McpServerSettings } from '@/lib/settings/types';
import { demoProject } from '@/lib/simulation/__fixtures__/demoProject';
import { AiServiceError, type AiChatMessage, type AiProviderConfig } from './gateway';
import {
  buildCopilotAppendix, buildCopilotContextRequest, buildCopilotUserMessage, copilotScanText, dialogueCopilotContext,
  generateDialogueLine, hasCopilotContext, isCopilotGenerateMode,
  type CopilotAppendixDeps, type DialogueCopilotAction, type DialogueCopilotContext,
} from './dialogueCopilot';

const CONFIG: AiProviderConfig = { provider: 'openai', model: 'fake-model', apiKey: 'k' };
const WRITER = 'You are a narrative game dialogue writer for Quillmark.';
const EDITOR = 'You are a narrative game dialogue editor for Quillmark.';
const PIP_FLOW = 'flow_b9596087-0d25-4201-a2cd-1ee43c7fe7c1';
const HONEST = 'node_af5fc5fb-8511-4976-a676-4db2940e3ad9';

/** A model that answers `answer` and records what it was sent. */
function model(answer: string) {
  const sent: { system: string; messages: AiChatMessage[] }[] = [];
  const request = vi.fn(async (_c: AiProviderConfig, system: string, messages: AiChatMessage[]) => {
    sent.push({ system, messages });
    return answer;
  });
  return { request, sent };
}

const line = (extra: Partial<DialogueCopilotContext> = {}): DialogueCopilotContext => ({ text: '', isLine: true, ...extra });
const threeEarlier = [
  { speakerName: 'Ada', text: 'Who goes there?' },
  { speakerName: 'Bo', text: 'A friend.' },
  { text: 'The wind howls.' },
];

describe('the model request of one action', () => {
  const cases: {
    name: string; context: DialogueCopilotContext; action: DialogueCopilotAction; instruction?: string;
    system: string; endsWith?: string; includes?: string[];
  }[] = [
    {
      name: 'Shorten on a card with text asks the editor to rewrite the text',
      context: line({ text: '  A very long line that goes on.  ' }), action: 'shorten', system: EDITOR,
      endsWith: 'Text to rewrite:\nA very long line that goes on.',
      includes: ['Shorten to fit a game UI dialogue bubble (about 100 characters if possible). Keep the meaning.\n\n'],
    },
    {
      name: 'Generate on a card with text asks the writer for a new line',
      context: line({ text: 'Existing words.', speakerName: 'Ada' }), action: 'generate', system: WRITER,
      endsWith: '\n\nThere is no existing dialogue text on this card yet.',
    },
    {
      name: 'three earlier lines come before the continuation sentence, on a rewrite too',
      context: line({ text: 'Hello.', conversationHistory: threeEarlier }), action: 'polish', system: EDITOR,
      includes: ['\n\nConversation so far (earlier lines in this scene):\nAda: Who goes there?\nBo: A friend.\nThe wind howls.\n\nWrite the next line for the current speaker. Continue naturally; do not repeat earlier lines.\n\nText to rewrite:\nHello.'],
    },
    {
      name: 'three earlier lines on a writing action',
      context: line({ conversationHistory: threeEarlier }), action: 'generate', system: WRITER,
      includes: ['Conversation so far (earlier lines in this scene):\nAda: Who goes there?\nBo: A friend.\nThe wind howls.\n\nWrite the next line'],
    },
    {
      name: 'Run custom, blank instruction, empty card with a speaker',
      context: line({ speakerName: ' Ada ' }), action: 'custom', instruction: '   ', system: WRITER,
      includes: ['Write a spoken line for this scene and speaker.\n\nSpeaker: Ada\nThis is a single spoken line inside a dialogue scene.\n\nThere is no existing dialogue text on this card yet.'],
    },
    {
      name: 'Run custom, blank instruction, card with text asks to improve it',
      context: { text: 'Hi.', isLine: false, sceneLabel: 'Lobby', speakerNotes: 'Age: 7' }, action: 'custom', system: EDITOR,
      includes: ['Improve this dialogue.\n\nScene / beat: Lobby\nSpeaker notes: Age: 7\nThis is scene-level text (summary note or a one-line monologue on the card).\n\nText to rewrite:\nHi.'],
    },
    {
      name: 'Run custom with an instruction sends it first, trimmed',
      context: line({ text: 'Hi.' }), action: 'custom', instruction: '  Whisper it.  ', system: EDITOR,
      includes: ['Whisper it.\n\nThis is a single'],
    },
  ];
  it.each(cases)('$name', async ({ context, action, instruction, system, endsWith, includes }) => {
    const fake = model('ok');
    await generateDialogueLine(CONFIG, context, action, instruction, {}, fake.request);
    expect(fake.sent).toHaveLength(1);
    const [{ system: sentSystem, messages }] = fake.sent;
    expect(sentSystem.split('\n')[0]).toBe(system);
    expect(sentSystem.split('\n')).toHaveLength(4);
    expect(messages).toHaveLength(1);
    expect(messages[0].role).toBe('user');
    if (endsWith) expect(messages[0].content.endsWith(endsWith)).toBe(true);
    for (const part of includes ?? []) expect(messages[0].content).toContain(part);
  });

  it('adds a non-blank appendix after a blank line, trimmed; a blank one adds nothing', async () => {
    const fake = model('ok');
    await generateDialogueLine(CONFIG, line({ text: 'Hi.' }), 'polish', undefined, { userMessageAppendix: '\n  === Referenced project files ===\nx  ' }, fake.request);
    await generateDialogueLine(CONFIG, line({ text: 'Hi.' }), 'polish', undefined, { userMessageAppendix: '  \n ' }, fake.request);
    expect(fake.sent[0].messages[0].content.endsWith('Text to rewrite:\nHi.\n\n=== Referenced project files ===\nx')).toBe(true);
    expect(fake.sent[1].messages[0].content.endsWith('Text to rewrite:\nHi.')).toBe(true);
  });

  it.each([
    ['a rewrite on an empty card', line({ speakerName: 'Ada' }), 'shorten' as const, undefined],
    ['a translation of blank text', line({ text: '  \n ', sceneLabel: 'Lobby' }), 'translate_hu' as const, undefined],
    ['custom with nothing at all', line({ conversationHistory: threeEarlier }), 'custom' as const, '  '],
  ])('refuses %s with AI_EMPTY_PROMPT before any request', async (_name, context, action, instruction) => {
    const fake = model('ok');
    await expect(generateDialogueLine(CONFIG, context, action, instruction, {}, fake.request)).rejects.toMatchObject({ code: 'AI_EMPTY_PROMPT' });
    expect(fake.request).not.toHaveBeenCalled();
  });

  it.each([
    ['"Hi"', 'Hi'],
    ['  "Hi"  ', 'Hi'],
    ["'Hi'", 'Hi'],
    ['“Hi”', '“Hi”'],
    ['""', ''],
    ['"He said "no""', 'He said "no"'],
    ['Hi"', 'Hi'],
  ])('answer %s becomes %s', async (answer, expected) => {
    const fake = model(answer);
    expect(await generateDialogueLine(CONFIG, line({ text: 'x' }), 'polish', undefined, {}, fake.request)).toBe(expected);
  });

  it('a blank answer is AI_EMPTY_RESPONSE', async () => {
    await expect(generateDialogueLine(CONFIG, line({ text: 'x' }), 'polish', undefined, {}, model('  ').request)).rejects.toMatchObject({ code: 'AI_EMPTY_RESPONSE' });
  });
});

describe('modes and the context step', () => {
  it.each([
    [line({ text: 'x' }), 'shorten', false],
    [line({ text: 'x' }), 'generate', true],
    [line({ text: ' ' }), 'custom', true],
    [line({ text: ' ' }), 'polish', true],
  ] as const)('isCopilotGenerateMode %#', (context, action, expected) => {
    expect(isCopilotGenerateMode(context, action)).toBe(expected);
  });

  it.each([
    [line(), false],
    [line({ sceneLabel: '  ', speakerName: '', speakerNotes: ' ' }), false],
    [line({ speakerNotes: 'Age: 7' }), true],
    [line({ conversationHistory: [{ text: 'Hi' }] }), true],
  ])('hasCopilotContext %#', (context, expected) => {
    expect(hasCopilotContext(context)).toBe(expected);
  });

  it('builds the context request with the action, or the instruction for custom', () => {
    const context = line({ sceneLabel: 'Lobby', speakerName: 'Ada', text: ' Hi. ', conversationHistory: [{ speakerName: 'Bo', text: 'Yo.' }] });
    const tail = 'Gather external reference material (files, URLs, lore) needed for this dialogue task. Do not write or rewrite dialogue yet.';
    expect(buildCopilotContextRequest(context, 'tone_formal')).toBe(
      `Scene / beat: Lobby\nSpeaker: Ada\nCurrent dialogue text: Hi.\nCopilot action: tone_formal\n\nConversation so far in this scene:\nBo: Yo.\n\n${tail}`,
    );
    expect(buildCopilotContextRequest(line(), 'custom', ' use @plan.md ')).toBe(`User instruction: use @plan.md\n\n${tail}`);
    expect(buildCopilotContextRequest(line(), 'custom', '  ')).toBe(`\n${tail}`);
  });

  it('scans what the writer wrote, the instruction only for custom', () => {
    const context = line({ sceneLabel: 'S', speakerName: 'not scanned', speakerNotes: 'N', text: 'T', conversationHistory: [{ text: 'a' }, { text: 'b' }] });
    expect(copilotScanText(context, 'custom', '@plan.md')).toBe('S\nN\nT\n@plan.md\na\nb');
    expect(copilotScanText(context, 'polish', '@plan.md')).toBe('S\nN\nT\na\nb');
  });
});

describe('the appendix', () => {
  const project = demoProject();
  const flow = project.data.flows[PIP_FLOW];
  const linked: McpServerSettings[] = [{ id: 'fs', label: 'Files', enabled: true, transport: 'stdio', command: 'x', args: [], envKeyNames: [], approvalMode: 'prompt' }];
  const callbacks = { requestToolApproval: async () => 'deny' as const };

  function deps(files: string | null, gathered: string | null) {
    const readFiles = vi.fn<CopilotAppendixDeps['readFiles']>(async () => files);
    const gather = vi.fn<CopilotAppendixDeps['gather']>(async () => gathered);
    return { readFiles, gather };
  }

  const cases: {
    name: string; servers: McpServerSettings[]; folder: string | null; instruction: string; files: string | null; gathered: string | null;
    reads: boolean; gathers: boolean; skipCheck?: boolean; result: string | undefined;
  }[] = [
    { name: 'no linked server reads nothing, even with "@plan.md"', servers: [], folder: '/p', instruction: 'Use @plan.md', files: 'plan', gathered: 'g', reads: false, gathers: false, result: undefined },
    { name: 'a read file, nothing external asked', servers: linked, folder: '/p', instruction: 'Use @plan.md please', files: ' PLAN ', gathered: 'g', reads: true, gathers: false, result: '=== Referenced project files ===\nPLAN' },
    { name: 'no project folder: no file read; the file request gathers with the check on', servers: linked, folder: null, instruction: 'read notes.txt', files: 'x', gathered: ' lore ', reads: false, gathers: true, skipCheck: false, result: '=== External context (MCP tools) ===\nlore' },
    { name: 'a URL gathers beside the read file, the file check skipped', servers: linked, folder: '/p', instruction: 'see https://example.org and read plan.md', files: 'F', gathered: 'G', reads: true, gathers: true, skipCheck: true, result: '=== Referenced project files ===\nF\n\n=== External context (MCP tools) ===\nG' },
    { name: 'a file request already answered by the read gathers nothing', servers: linked, folder: '/p', instruction: 'read plan.md', files: 'F', gathered: 'G', reads: true, gathers: false, result: '=== Referenced project files ===\nF' },
    { name: 'plain instruction, blank results: no appendix', servers: linked, folder: '/p', instruction: 'Make it shorter', files: '  ', gathered: null, reads: true, gathers: false, result: undefined },
  ];
  it.each(cases)('$name', async ({ servers, folder, instruction, files, gathered, reads, gathers, skipCheck, result }) => {
    const d = deps(files, gathered);
    const out = await buildCopilotAppendix({
      context: line({ text: 'Hi.' }), action: 'custom', instruction, servers, config: CONFIG, project, flow, projectFolder: folder, callbacks,
    }, d);
    expect(out).toBe(result);
    expect(d.readFiles).toHaveBeenCalledTimes(reads ? 1 : 0);
    expect(d.gather).toHaveBeenCalledTimes(gathers ? 1 : 0);
    if (gathers) {
      const [, request, , , scope] = d.gather.mock.calls[0];
      expect(request).toContain(`User instruction: ${instruction}`);
      expect(scope?.skipFileReadCheck).toBe(skipCheck);
      expect(scope?.projectPath).toBe(folder);
    }
  });

  it('without a model no external context is gathered', async () => {
    const d = deps(null, 'G');
    const out = await buildCopilotAppendix({
      context: line({ text: 'Hi.' }), action: 'custom', instruction: 'https://example.org', servers: linked, config: null, project, flow, projectFolder: '/p', callbacks,
    }, d);
    expect(out).toBeUndefined();
    expect(d.gather).not.toHaveBeenCalled();
  });

  it('a failed file read fails the action with its code and handle', async () => {
    const d = { readFiles: async () => { throw new AiServiceError('MCP_FILE_READ_FAILED', 'Documents/missing.txt'); }, gather: vi.fn() };
    await expect(buildCopilotAppendix({
      context: line({ text: 'Hi.' }), action: 'custom', instruction: '@Documents/missing.txt', servers: linked, config: CONFIG, project, flow, projectFolder: '/p', callbacks,
    }, d)).rejects.toMatchObject({ code: 'MCP_FILE_READ_FAILED', message: 'Documents/missing.txt' });
  });
});

describe('the context a dialogue card hands over', () => {
  it('a line in the demo scene: scene label, speaker with template notes, earlier line', () => {
    const project = demoProject();
    const context = dialogueCopilotContext(project, PIP_FLOW, HONEST, { label: 'Honest answer', content: 'Obvious. But honest. I like honest.' });
    const owner = project.data.flows[project.data.flows[PIP_FLOW].parentFlowId!].nodes.find((n) => n.data.childFlowId === PIP_FLOW)!;
    expect(context).toEqual({
      sceneLabel: String(owner.data.label).trim(),
      speakerName: 'Pip',
      speakerNotes: 'Name: Pip; Age: 7; Backstory: The lighthouse cat. Talks only during storms and never gives anything away for free.; Gameplay Tags: Character.Pip; Alignment: neutral',
      text: 'Obvious. But honest. I like honest.',
      isLine: true,
      conversationHistory: [{ speakerName: 'Pip', text: 'You want the lamp lit? Then tell me: what does a lighthouse keeper fear most?' }],
    });
  });

  it('a scene card: its typed label, the first cast member, no history; empty fields and a lost speaker are left out', () => {
    const project = demoProject();
    const flowId = project.data.flows[PIP_FLOW].parentFlowId!;
    const owner = project.data.flows[flowId].nodes.find((n) => n.data.childFlowId === PIP_FLOW)!;
    const pip = project.data.entities.find((e) => e.data.name === 'Pip')!;
    pip.data.backstory = '';
    owner.data.speakerEntityIds = [pip.id, 'entity_other'];
    const context = dialogueCopilotContext(project, flowId, owner.id, { label: '  Typed title ', content: '' });
    expect(context).toEqual({
      sceneLabel: 'Typed title', speakerName: 'Pip', speakerNotes: 'Name: Pip; Age: 7; Gameplay Tags: Character.Pip; Alignment: neutral', text: '', isLine: false,
    });
    owner.data.speakerEntityIds = ['entity_gone'];
    expect(dialogueCopilotContext(project, flowId, owner.id, { label: ' ', content: 'x' })).toEqual({ text: 'x', isLine: false });
  });
});

