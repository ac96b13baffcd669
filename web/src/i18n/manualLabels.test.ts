import path from 'node:path';
import { describe, expect, it } from 'vitest';
// @ts-expect-error -- a plain module of the manual site, without types
import { checkLabels, englishTexts, isKeyPress, labelMatcher, pageLabelProblems } from '../../../docs/site/labels.mjs';

const repoRoot = path.resolve(__dirname, '../../..');
const isLabel = labelMatcher(englishTexts(repoRoot)) as (label: string) => boolean;
const problems = (markdown: string) => pageLabelProblems(markdown, isLabel, 'page.md') as string[];

describe('manual labels', () => {
  it('every page the site ships names only labels the program shows', () => {
    expect(checkLabels(repoRoot)).toEqual([]);
  });

  it.each([
    ['a planted wrong label', 'Choose **Group selection** in the menu.', ['page.md:1: **Group selection** is not a label of the program ("Group selection")']],
    ['one wrong part of a menu path', 'Open **File → Export to Godot**.', ['page.md:1: **File → Export to Godot** is not a label of the program ("Export to Godot")']],
    ['a label in another case', 'Press **SAVE**.', ['page.md:1: **SAVE** is not a label of the program ("SAVE")']],
    ['a real label', 'Choose **Group** or **Remove group (keep cards)**.', []],
    ['a menu path of real labels', 'Open **File → Export to game engine**.', []],
    ['a tooltip named by its lead', 'Click **Tidy layout**.', []],
    ['a text with a placeholder', 'Read **Path 2**.', []],
    ['key presses and run-in leads', 'Press **Ctrl+Shift+G** or **Escape**. **Pan:** drag.', []],
    ['code is not read', '`**Not a label**`\n```\n**Nor this**\n```', []],
  ])('%s', (_name, markdown, expected) => {
    expect(problems(markdown)).toEqual(expected);
  });

  it('knows key presses from labels', () => {
    expect([isKeyPress('Ctrl+Z'), isKeyPress('Cmd+Shift+Z'), isKeyPress('Escape'), isKeyPress('Save'), isKeyPress('Drag+drop')]).toEqual([true, true, true, false, false]);
  });
});
