import { describe, expect, it } from 'vitest';
import { buildDialogueScript, renderDialogueScript, type DialogueScriptFormat } from './scriptExport';
import { FIXTURE_NOW, fixtureProject } from './scriptFixture';
import { detectDialogueScriptFormat, parseDialogueScript, type DialogueImportScene } from './scriptImport';

const script = buildDialogueScript(fixtureProject(), FIXTURE_NOW);
const exported = (format: DialogueScriptFormat) => renderDialogueScript(script, format);
const summary = (scenes: DialogueImportScene[]) =>
  scenes.map((s) => [s.name, s.lines.map((l) => [l.speakerName, l.text, l.direction, l.audioFileName])]);

describe('reading exports back', () => {
  const full = [
    ['Dániel', 'Well, she said "no"\nand left.', 'whispering', 'take.wav'],
    [undefined, 'Who goes there?', undefined, 'lobby_unknown_003.wav'],
    ['Guard', 'Halt!', undefined, 'Take_line04.wav'],
  ];
  const errand = [['Dániel', 'Fetch the lamp.', undefined, 'line_07.wav']];

  it.each<[DialogueScriptFormat, unknown]>([
    ['json', [['Lobby', full], ['Errand', errand]]],
    ['jsonl', [['Lobby', full], ['Errand', errand]]],
    // The CSV has no scene column, and an empty Character field reads as an empty name.
    [
      'csv',
      [
        [
          'Imported dialogue',
          [
            ['Dániel', 'Well, she said "no"\nand left.', 'whispering', 'take.wav'],
            ['', 'Who goes there?', '', 'lobby_unknown_003.wav'],
            ['Guard', 'Halt!', '', 'Take_line04.wav'],
            ['Dániel', 'Fetch the lamp.', '', 'line_07.wav'],
          ],
        ],
      ],
    ],
    // Markdown speakers come back in capitals, and a multi-line text as its first line.
    [
      'markdown',
      [
        [
          'Lobby',
          [
            ['DÁNIEL', '„Well, she said "no"', 'whispering', 'take.wav'],
            ['UNKNOWN', 'Who goes there?', undefined, 'lobby_unknown_003.wav'],
            ['GUARD', 'Halt!', undefined, 'Take_line04.wav'],
          ],
        ],
        ['Errand', [['DÁNIEL', 'Fetch the lamp.', undefined, 'line_07.wav']]],
      ],
    ],
  ])('%s', (format, expected) => {
    expect(detectDialogueScriptFormat(exported(format))).toBe(format);
    expect(summary(parseDialogueScript(exported(format)))).toEqual(expected);
  });

  it('keeps the card ids of JSON, JSON Lines and CSV', () => {
    for (const format of ['json', 'jsonl', 'csv'] as const)
      expect(parseDialogueScript(exported(format)).flatMap((s) => s.lines.map((l) => l.sourceNodeId))).toEqual(['node_line01', 'node_line03', 'node_line04', 'node_errand']);
  });
});

describe('detectDialogueScriptFormat', () => {
  it.each<[string, string, string | undefined, DialogueScriptFormat | undefined]>([
    ['the extension wins over the content', '## Scene', 'lines.jsonl', 'jsonl'],
    ['a name without a dot is its own extension', '', 'MARKDOWN', 'markdown'],
    ['an unknown extension falls through to the content', 'Audio File Name,Text (Dialogue)', 'a.txt', 'csv'],
    ['blank text', '  \n', undefined, undefined],
    ['a JSON object without scenes is not a script', '{"a":1}', undefined, 'jsonl'],
    ['a second-level heading', 'notes\n## Hall', undefined, 'markdown'],
    ['plain prose', 'Hello there', undefined, undefined],
  ])('%s', (_name, content, fileName, format) => {
    expect(detectDialogueScriptFormat(content, fileName)).toBe(format);
  });

  it('fails on an unknown format, and a JSON reader error is its own', () => {
    expect(() => parseDialogueScript('Hello there')).toThrow('UNKNOWN_FORMAT');
    expect(() => parseDialogueScript(exported('markdown'), null, 'lines.jsonl')).toThrow(SyntaxError);
    expect(() => parseDialogueScript('{"scenes":[{"name":"x"}]}')).toThrow();
  });
});

describe('readers', () => {
  it.each<[string, string, DialogueScriptFormat, unknown]>([
    [
      'a quoted CSV field keeps its line break and doubled quotes',
      'Text (Dialogue),Scene\r\n"One ""two""\r\nthree",Hall\r\n',
      'csv',
      [['Hall', [[undefined, 'One "two"\r\nthree', undefined, undefined]]]],
    ],
    ['a Context column before Text is taken as the text', 'Context,Text\nloud,Hi', 'csv', [['Imported dialogue', [[undefined, 'loud', 'loud', undefined]]]]],
    ['a CSV header alone gives nothing', 'Audio File Name,Text (Dialogue)\n', 'csv', []],
    ['a short record leaves the far columns absent', 'Text,Character,Scene\nHi', 'csv', [['Imported dialogue', [[undefined, 'Hi', undefined, undefined]]]]],
    [
      'JSON Lines group by sceneId, named by the first record; blank text is skipped',
      '{"sceneId":"s","scene":"A","text":"one"}\n{"sceneId":"s","scene":"B","text":"two","speaker":null}\n{"scene":" ","text":"  "}\n{"text":"three"}',
      'jsonl',
      [['A', [[undefined, 'one', undefined, undefined], [undefined, 'two', undefined, undefined]]], ['Imported scene', [[undefined, 'three', undefined, undefined]]]],
    ],
    [
      'a JSON Lines scene id "__proto__" stays data',
      '{"sceneId":"__proto__","scene":"P","text":"x"}',
      'jsonl',
      [['P', [[undefined, 'x', undefined, undefined]]]],
    ],
    [
      'a heading with Ñ and no direction is not a speaker',
      '## Hall\nÑANDÚ\n„Hola”',
      'markdown',
      [['Hall', [[undefined, 'Hola', undefined, undefined]]]],
    ],
    [
      'a file line after an unheaded line attaches to it; Hungarian labels count',
      '## Hall\n"First"\n[Fájlnév: a.wav]\nÉVA\n[FILE: b.ogg]\n„Second”',
      'markdown',
      [['Hall', [[undefined, 'First', undefined, 'a.wav'], ['ÉVA', 'Second', undefined, 'b.ogg']]]],
    ],
    ['lines before any scene and empty scenes are dropped', '„Lost”\n## Empty\n## Hall\nANN (softly)\n„Hi”', 'markdown', [['Hall', [['ANN', 'Hi', 'softly', undefined]]]]],
  ])('%s', (_name, content, format, expected) => {
    expect(summary(parseDialogueScript(content, format))).toEqual(expected);
  });
});
