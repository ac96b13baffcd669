// The flow build and branch prompts over the demo project.
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Asset, FlowGraph, Project } from '@/lib/model/types';
import { demoProject, DEMO_MAIN_FLOW_ID } from '@/lib/simulation/__fixtures__/demoProject';
import {
  branchOutputContract,
  buildBranchSystemPrompt,
  buildBranchUserMessage,
  buildFlowBuildSystemPrompt,
  buildFlowBuildUserMessage,
  flowOutputContract,
} from './aiFlowPrompts';

// Golden texts. To accept a deliberate change, run with QM_UPDATE_GOLDEN=1 and read the diff before committing.
const golden = (name: string, actual: string) => {
  const file = path.join(__dirname, '__golden__', name);
  if (process.env.QM_UPDATE_GOLDEN === '1') writeFileSync(file, `${actual}\n`);
  expect(actual).toBe(readFileSync(file, 'utf8').replace(/\n$/, ''));
};

const PIP_FLOW = 'flow_b9596087-0d25-4201-a2cd-1ee43c7fe7c1';
const ANSWER = 'node_a2de778d-8a52-47cc-902b-ce9bc500ccf4';
const MATCHES = 'node_86235cb8-eeca-4971-8a1f-f382865feb45';
const RIDDLE = 'node_41f8b847-21b8-4ecb-a55d-ab2176d5fb0e';

const demo = demoProject();
const LAMP_ASSET: Asset = { id: 'asset_lamp', folderId: 'folder_x', name: 'Lamp hiss', kind: 'audio', mimeType: 'audio/ogg', filePath: 'lamp.ogg', createdAt: '' };
const withAssets = (p: Project, assets: Asset[]): Project => ({ ...p, data: { ...p.data, assets } });
const kindsOf = (prompt: string) => [...prompt.matchAll(/^--- (\w+) ---$/gm)].map((m) => m[1]);
const heading = '=== Assets (names for audio cards) ===';

describe('flow build prompt', () => {
  it('on "Pip on the Stairs", a pinned card, an asset and creation off', () => {
    const p = withAssets(demo, [LAMP_ASSET]);
    const prompt = buildFlowBuildSystemPrompt(p, p.data.flows[PIP_FLOW], [MATCHES, 'node_gone'], false);
    golden('flowBuild.demoPip.txt', prompt);
    expect(kindsOf(prompt)).toHaveLength(13);
    expect(kindsOf(prompt).at(-1)).toBe('outputPin');
    expect(prompt).toContain(`${heading}\nLamp hiss (audio)`);
    expect(prompt).toMatch(/\)\n\n=== Assets \(names for audio cards\) ===\n/);
    expect(prompt).toContain(`=== Pinned context cards (ids for anchoring) ===\nid=${MATCHES} kind=dialogue label="About those matches"\n`);
    expect(prompt).toContain('=== Variables and items (strict) ===');
    expect(prompt.endsWith(flowOutputContract)).toBe(true);
  });

  it('on Main, without assets, with creation on', () => {
    const p = withAssets(demo, []);
    const prompt = buildFlowBuildSystemPrompt(p, p.data.flows[DEMO_MAIN_FLOW_ID], [], true);
    golden('flowBuild.demoMain.txt', prompt);
    expect(kindsOf(prompt)).toEqual(['flow', 'task', 'clue', 'puzzle', 'dialogue', 'trigger', 'inventory', 'timer', 'audio', 'condition', 'instruction', 'hub']);
    expect(prompt).not.toContain(heading);
    expect(prompt).toContain('=== Creating missing variables and items (ENABLED) ===');
    expect(prompt).toContain('"displayName": "Main fuse"');
    // The contract still names outputPin on the root flow.
    expect(prompt).toContain('| "hub" | "outputPin",');
  });

  it('a project without variables or entities lists "(none)"; a pin in another flow shows its stored label', () => {
    const bare: Project = { ...demo, data: { ...demo.data, variables: [], entities: [] } };
    const prompt = buildFlowBuildSystemPrompt(bare, bare.data.flows[DEMO_MAIN_FLOW_ID], [RIDDLE], false);
    expect(prompt).toContain('=== Variables (qualified names) ===\n(none)\n\n=== Entities (display names) ===\n(none)');
    expect(prompt).toContain(`id=${RIDDLE} kind=dialogue label="The riddle"`);
  });

  it('the user message carries the trimmed request and the mention appendix', () => {
    const flow = demo.data.flows[PIP_FLOW];
    expect(buildFlowBuildUserMessage('  A bridge scene  ', demo, flow)).toBe('Create a flow graph plan for this request:\n\nA bridge scene');
    const withMention = buildFlowBuildUserMessage('Pip tests @Pip again', demo, flow);
    expect(withMention).toContain('\n\n=== @-referenced project resources (from the user prompt) ===\n');
    expect(withMention).toContain('@Pip → ');
  });
});

describe('branch prompt', () => {
  const longFlow = (source: string, target: string): { p: Project; flow: FlowGraph } => {
    const base = demo.data.flows[PIP_FLOW];
    const flow = {
      ...base,
      nodes: base.nodes.map((n) =>
        n.id === ANSWER ? { ...n, data: { ...n.data, content: source } } : n.id === MATCHES ? { ...n, data: { ...n.data, content: target } } : n,
      ),
    };
    return { p: { ...demo, data: { ...demo.data, flows: { ...demo.data.flows, [PIP_FLOW]: flow } } }, flow };
  };

  it('with a 250- and a 200-character endpoint, creation off', () => {
    const source = 'S'.repeat(249) + 'E';
    const target = 'T'.repeat(199) + 'F';
    const { p, flow } = longFlow(source, target);
    const prompt = buildBranchSystemPrompt(p, flow, ANSWER, MATCHES, false);
    golden('flowBranch.demoPip.txt', prompt);
    expect(prompt).toContain(`content: ${'S'.repeat(200)}…\n`);
    expect(prompt).toContain(`content: ${target}\n`);
    expect(prompt).toContain(`=== Endpoint ids (copy exactly in edges and anchor) ===\nsourceId: ${ANSWER}\ntargetId: ${MATCHES}`);
    expect(prompt).not.toContain(heading);
    expect(kindsOf(prompt)).toHaveLength(13);
    expect(prompt).not.toContain('Editor-only group frames');
    expect(prompt.endsWith(branchOutputContract)).toBe(true);
  });

  it('creation on uses the branch creation wording without the example object', () => {
    const prompt = buildBranchSystemPrompt(demo, demo.data.flows[PIP_FLOW], ANSWER, MATCHES, true);
    expect(prompt).toContain('=== Creating missing variables and items (ENABLED) ===');
    expect(prompt).not.toContain('fuses_collected');
  });

  it('fails when an endpoint is not a card of the flow', () => {
    expect(() => buildBranchSystemPrompt(demo, demo.data.flows[DEMO_MAIN_FLOW_ID], ANSWER, MATCHES, false)).toThrow('AI_BRANCH_ENDPOINTS_MISSING');
  });

  it('the user message: a blank request gets the default sentence and no appendix', () => {
    expect(buildBranchUserMessage(ANSWER, MATCHES, '   ', demo)).toBe(
      `Build intermediate flow cards connecting:\n- sourceId: ${ANSWER}\n- targetId: ${MATCHES}\n\nCreate logical transition path(s) between these two cards (e.g. payment choices, persuasion, stealth).`,
    );
    const message = buildBranchUserMessage(ANSWER, MATCHES, '  Pip bargains with @Pip  ', demo);
    expect(message).toContain('\n\nUser request:\nPip bargains with @Pip\n\n=== @-referenced project resources');
  });
});
