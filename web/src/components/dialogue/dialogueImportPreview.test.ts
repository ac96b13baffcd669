import { describe, expect, it } from 'vitest';
import { dialogueImportPreview } from './DialogueScriptDialog';

const markdown = '## Lobby\n\nANNA\n„Hello.”\n\nBOB\n„Hi.”\n\nANNA\n„Bye.”\n\n## Hall\n\nBOB\n„One.”\n\nANNA\n„Two.”\n';

describe('dialogueImportPreview', () => {
  it.each<[string, string, string, { scenes: string[]; lines: number; error: boolean } | null]>([
    ['blank text gives no preview', '  \n', '', null],
    ['two pasted scenes of 3 and 2 lines', markdown, '', { scenes: ['Lobby', 'Hall'], lines: 5, error: false }],
    ['the file name decides first: Markdown in lines.jsonl is a parse error', markdown, 'lines.jsonl', { scenes: [], lines: 0, error: true }],
    // As CSV the Markdown has no header row, so nothing is found, where as Markdown it would give five lines.
    ['Markdown pasted after a CSV file is still read as CSV', markdown, 'script.csv', { scenes: [], lines: 0, error: false }],
  ])('%s', (_name, text, fileName, expected) => {
    const preview = dialogueImportPreview(text, fileName);
    if (expected === null) return expect(preview).toBeNull();
    expect({ scenes: preview!.scenes.map((s) => s.name), lines: preview!.lineCount, error: preview!.parseError }).toEqual(expected);
  });
});
