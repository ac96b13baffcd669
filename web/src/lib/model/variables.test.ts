import { describe, expect, it } from 'vitest';
import { newProject } from './defaults';
import type { Project, Variable, VariableSet } from './types';
import {
  duplicateQualifiedNames,
  duplicateSetNames,
  identifierName,
  isLinkedSource,
  linkedClueValue,
  linkedTaskValue,
  qualifiedVariableName,
  uniqueVariableName,
  variableSourceKind,
} from './variables';

const set = (id: string, name: string): VariableSet => ({ id, name, description: '' });
const variable = (id: string, setId: string, name: string): Variable => ({
  id,
  setId,
  name,
  description: '',
  type: 'boolean',
  defaultValue: false,
});

describe('identifierName', () => {
  it.each([
    ['Ünïcode  Name!', 'Unicode_Name'],
    ['   ', 'unnamed'],
    ['Ő', 'O'],
    ['__a--b__', 'a_b'],
    ['Items & Tools', 'Items_Tools'],
    ['日本', 'unnamed'],
  ])('%j → %j', (input, expected) => {
    expect(identifierName(input)).toBe(expected);
  });
});

describe('qualified names', () => {
  const sets = [set('s1', 'Items & Tools'), set('s2', 'items tools')];
  it('joins the set and variable identifiers, "Global" for a missing set', () => {
    expect(qualifiedVariableName(variable('v', 's1', 'gold coins'), sets)).toBe('Items_Tools.gold_coins');
    expect(qualifiedVariableName(variable('v', 'gone', 'x'), sets)).toBe('Global.x');
  });

  it('finds clashing variables and sets', () => {
    const vars = [variable('a', 's1', 'gold'), variable('b', 's1', 'gold!'), variable('c', 's1', 'Gold')];
    expect([...duplicateQualifiedNames(vars, sets)].sort()).toEqual(['a', 'b']);
    expect([...duplicateSetNames([set('x', 'A B'), set('y', 'A  B!'), set('z', 'a b')])].sort()).toEqual(['x', 'y']);
  });

  it.each([
    ['score', ['score', 'score_2'], 'score_3'],
    ['key', ['key!'], 'key_2'],
    ['Key', ['key'], 'Key'],
    ['fresh', [], 'fresh'],
  ])('uniqueVariableName(%j, %j) = %j', (base, existing, expected) => {
    expect(uniqueVariableName(base, existing)).toBe(expected);
  });
});

describe('linked sources', () => {
  it('kinds', () => {
    expect(isLinkedSource({ kind: 'task_link', nodeId: 'n' })).toBe(true);
    expect(isLinkedSource({ kind: 'stored' })).toBe(false);
    expect(isLinkedSource(undefined)).toBe(false);
    expect(variableSourceKind(undefined)).toBe('stored');
  });

  it('play-time values prefer the runtime state', () => {
    const project: Project = newProject('p');
    const flow = project.data.flows[project.data.rootFlowId];
    flow.nodes.push(
      { id: 't', kind: 'task', position: { x: 0, y: 0 }, data: { label: 'T', taskState: 'active' } },
      { id: 'c', kind: 'clue', position: { x: 0, y: 0 }, data: { label: 'C', clueDiscovered: true } },
      { id: 't2', kind: 'task', position: { x: 0, y: 0 }, data: { label: 'T2' } },
    );
    expect(linkedTaskValue(project, 't', '')).toBe('active');
    expect(linkedTaskValue(project, 't', 'failed')).toBe('failed');
    expect(linkedTaskValue(project, 't2')).toBe('notStarted');
    expect(linkedClueValue(project, 'c')).toBe(true);
    expect(linkedClueValue(project, 'c', false)).toBe(false);
    expect(linkedClueValue(project, 'missing')).toBe(false);
  });
});
