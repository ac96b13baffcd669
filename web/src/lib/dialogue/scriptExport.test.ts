import { describe, expect, it } from 'vitest';
import type { FlowGraph, Project } from '@/lib/model/types';
import {
  buildDialogueScript,
  dialogueScriptFileFilters,
  dialogueScriptFileName,
  dialogueScriptMimeType,
  escapeHtml,
  renderDialogueScript,
  renderPrintableAudioScript,
  type DialogueScriptFormat,
} from './scriptExport';
import { FIXTURE_NOW, fixtureProject } from './scriptFixture';

const NOW = FIXTURE_NOW;

const EXTENSIONS: Record<DialogueScriptFormat, string> = { csv: 'csv', markdown: 'md', json: 'json', jsonl: 'jsonl' };

describe('dialogue script golden files', () => {
  const script = buildDialogueScript(fixtureProject(), NOW);
  it.each(Object.keys(EXTENSIONS) as DialogueScriptFormat[])('%s', async (format) => {
    await expect(renderDialogueScript(script, format)).toMatchFileSnapshot(`./__golden__/script.${EXTENSIONS[format]}`);
  });
  it('printable', async () => {
    await expect(renderPrintableAudioScript(script)).toMatchFileSnapshot('./__golden__/script.html');
  });
});

describe('buildDialogueScript', () => {
  const lines = (project: Project) => buildDialogueScript(project, NOW).scenes.map((s) => [s.name, s.lines.map((l) => `${l.lineIndex}:${l.audioFileName}${l.audioFileNameSuggested ? '*' : ''}`).join(' ')]);

  it('collects scenes, keeps the blank line as a gap and makes names unique per scene', () => {
    const script = buildDialogueScript(fixtureProject(), NOW);
    expect(lines(fixtureProject())).toEqual([
      ['Lobby', '1:take.wav 3:lobby_unknown_003.wav* 4:Take_line04.wav*'],
      ['Errand', '1:line_07.wav'],
    ]);
    expect([script.lineCount, script.linesWithVoice, script.linesMissingVoice]).toEqual([4, 2, 2]);
    expect(script.exportedAt).toBe('2026-12-16T09:30:00.000Z');
  });

  it.each<[string, (p: Project) => void, string[][]]>([
    [
      'a scene card whose inner lines are all blank speaks its own text',
      (p) => {
        p.data.flows.flow_lobby.nodes.forEach((n) => (n.data.content = ''));
        p.data.flows.flow_main.nodes[1].data.content = 'Welcome.';
      },
      [['Lobby', '1:lobby_lobby_001.wav*'], ['Errand', '1:line_07.wav']],
    ],
    ['with blank text as well it is no scene', (p) => p.data.flows.flow_lobby.nodes.forEach((n) => (n.data.content = '')), [['Errand', '1:line_07.wav']]],
    [
      'a missing asset and inner flow fall back without failing',
      (p) => {
        p.data.assets = [];
        delete (p.data.flows as Record<string, FlowGraph>).flow_task;
        p.data.flows.flow_main.nodes[0].kind = 'dialogue';
        p.data.flows.flow_main.nodes[0].data.content = 'Go.';
      },
      [['Lobby', '1:lobby_daniel_001.wav* 3:lobby_unknown_003.wav* 4:lobby_guard_004.wav*'], ['Errand', '1:errand_errand_001.wav*']],
    ],
    [
      'equal voice files repeat in a scene only with the suggested mark; other extensions are kept',
      (p) => {
        for (const n of p.data.flows.flow_lobby.nodes) {
          delete n.data.voiceAssetId;
          n.data.voiceFileName = 'intro.mp3';
        }
        p.data.flows.flow_task.nodes[0].data.voiceFileName = 'intro.mp3';
      },
      [['Lobby', '1:intro.mp3 3:intro.mp3* 4:intro.mp3*'], ['Errand', '1:intro.mp3']],
    ],
  ])('%s', (_name, change, expected) => {
    const project = fixtureProject();
    change(project);
    expect(lines(project)).toEqual(expected);
  });

  it('a project without dialogue gives the header alone', () => {
    const project = fixtureProject();
    for (const flow of Object.values(project.data.flows)) flow.nodes = flow.nodes.filter((n) => n.kind !== 'dialogue');
    const script = buildDialogueScript(project, NOW);
    expect(script.scenes).toEqual([]);
    expect(renderDialogueScript(script, 'csv')).toBe('Audio File Name,Character,Character ID,Text (Dialogue),Context / Direction,Node ID\n');
    expect(renderDialogueScript(script, 'jsonl')).toBe('');
    expect(renderDialogueScript(script, 'markdown')).toMatch(/---\n$/);
  });

  it('a text with a line break stays on one JSON Lines line', () => {
    const text = renderDialogueScript(buildDialogueScript(fixtureProject(), NOW), 'jsonl');
    expect(text.split('\n').filter(Boolean).map((l) => JSON.parse(l).text)).toContain('Well, she said "no"\nand left.');
  });
});

describe('downloads', () => {
  it.each<[string, DialogueScriptFormat, string]>([
    ['My Game', 'csv', 'my_game_dialogue_audio.csv'],
    ['My_Game', 'csv', 'my_game_dialogue_audio.csv'],
    ['★ ✦ ★', 'markdown', 'project_audio_script.md'],
    ['Ünnep', 'json', 'unnep_dialogue_audio.json'],
    ['line', 'jsonl', 'line_dialogue_audio.jsonl'],
  ])('%s as %s → %s', (name, format, file) => {
    expect(dialogueScriptFileName(name, format)).toBe(file);
  });

  it('gives each format its type and filter', () => {
    expect((['csv', 'markdown', 'json', 'jsonl'] as const).map((f) => [dialogueScriptMimeType(f), dialogueScriptFileFilters(f)[0].extensions[0]])).toEqual([
      ['text/csv', 'csv'],
      ['text/markdown', 'md'],
      ['application/json', 'json'],
      ['application/json', 'jsonl'],
    ]);
  });

  it('escapes what the printable page inserts', () => {
    expect(escapeHtml('<b a="1">&</b>')).toBe('&lt;b a=&quot;1&quot;&gt;&amp;&lt;/b&gt;');
    const project = fixtureProject();
    project.meta.name = '<script>x</script>';
    expect(renderPrintableAudioScript(buildDialogueScript(project, NOW))).not.toContain('<script>');
  });
});
