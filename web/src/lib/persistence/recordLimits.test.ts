import { describe, expect, it } from 'vitest';
import { projectFromFiles } from './projectFiles';
import { checkRecordText, jsonNestingExceeds, MAX_RECORD_DEPTH, ProjectFileError, valueNestingExceeds } from './recordLimits';

const nested = (depth: number) => `${'['.repeat(depth)}${']'.repeat(depth)}`;

describe('record nesting', () => {
  it.each([
    ['flat object', '{"a":1,"b":[1,2]}', false],
    ['at the limit', nested(MAX_RECORD_DEPTH), false],
    ['one past the limit', nested(MAX_RECORD_DEPTH + 1), true],
    ['brackets inside strings do not count', `{"t":"${'['.repeat(500)}"}`, false],
    ['an escaped quote does not end the string', `{"t":"\\"${'{'.repeat(500)}"}`, false],
    ['100,000 levels', nested(100_000), true],
  ])('%s', (_name, text, exceeds) => {
    expect(jsonNestingExceeds(text)).toBe(exceeds);
    expect(valueNestingExceeds(JSON.parse(text))).toBe(exceeds);
  });

  it('names the file in the error', () => {
    expect(() => checkRecordText('flows/flow_deep.json', nested(100_000))).toThrow(
      expect.objectContaining({ code: 'PROJECT_FILE_TOO_DEEP', file: 'flows/flow_deep.json' }),
    );
  });

  it('a project folder with a deep flow is refused with that flow named, before anything recursive runs', () => {
    const files = new Map([
      ['project.json', JSON.stringify({ schemaVersion: 1, meta: { id: 'proj_a', name: 'A', version: '1', authors: [], createdAt: '', updatedAt: '' }, rootFlowId: 'flow_deep' })],
      ['flows/flow_deep.json', `{"id":"flow_deep","name":"Deep","nodes":[{"id":"n","kind":"hub","position":{"x":0,"y":0},"data":{"x":${nested(100_000)}}}],"edges":[]}`],
    ]);
    let caught: unknown;
    try {
      projectFromFiles(files);
    } catch (error) {
      caught = error;
    }
    expect(caught).toBeInstanceOf(ProjectFileError);
    expect((caught as ProjectFileError).file).toBe('flows/flow_deep.json');
  });
});
