// The flow build and branch requests against the fake provider over real loopback HTTP.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFakeAiProvider, type FakeAiProvider } from '../../../e2e/fakeAiProvider.mjs';
import { AiServiceError, REPAIR_MESSAGE, type AiProviderConfig } from './gateway';
import { overrideAiProviderHosts } from './providerHosts';
import { planCorrectionSentence } from './aiFlowChecks';
import { requestAiFlowBranch, requestAiFlowBuild, withAiFlowTimeout } from './aiFlowRequest';
import { aiFlowProject } from './__fixtures__/aiFlowProject';

let fake: FakeAiProvider;
beforeAll(async () => {
  fake = await startFakeAiProvider();
  overrideAiProviderHosts({ openai: fake.base('openai') });
});
afterAll(async () => {
  overrideAiProviderHosts(null);
  await fake.close();
});
beforeEach(() => fake.reset());

const config: AiProviderConfig = { provider: 'openai', model: 'fake-model', apiKey: 'key' };
const { project } = aiFlowProject();
const answer = (plan: unknown) => ({ text: JSON.stringify(plan) });
/** The user messages the fake received, in order. */
const userMessages = () =>
  fake.log.map((entry) => {
    const messages = (entry.body as { messages: { role: string; content: string }[] }).messages;
    return messages.filter((m) => m.role === 'user').map((m) => m.content);
  });
const codeOf = async (run: Promise<unknown>) => {
  try {
    await run;
  } catch (error) {
    return error instanceof AiServiceError ? error.code : `other: ${String(error)}`;
  }
  return 'resolved';
};

const build = (request = 'A small scene after the matches.') => requestAiFlowBuild(config, project, 'flow_cellar', ['node_matches'], request, {});
const BRANCH = ['node_answer', 'node_matches'] as const;

describe('requestAiFlowBuild', () => {
  it('refuses a blank request and a missing flow before asking anyone', async () => {
    expect(await codeOf(requestAiFlowBuild(config, project, 'flow_cellar', [], '  '))).toBe('AI_EMPTY_PROMPT');
    expect(await codeOf(requestAiFlowBuild(config, project, 'flow_gone', [], 'x'))).toBe('AI_FLOW_MISSING');
    expect(await codeOf(requestAiFlowBuild(config, project, '__proto__', [], 'x'))).toBe('AI_FLOW_MISSING');
    expect(fake.log).toHaveLength(0);
  });

  it('an empty plan twice ends with AI_INVALID_PLAN; the second message has the correction but no feedback', async () => {
    fake.script('openai', answer({ nodes: [] }), answer({ nodes: [] }));
    expect(await codeOf(build())).toBe('AI_INVALID_PLAN');
    const [first, second] = userMessages();
    expect(second[0]).toBe(`${first[0]}\n\nThe previous JSON plan was invalid or incomplete. ${planCorrectionSentence}`);
  });

  it('an answer without JSON ends with AI_INVALID_JSON after the gateway\'s one repair, with no second plan attempt', async () => {
    fake.script('openai', { text: 'Sorry, no.' }, { text: 'Still no.' });
    expect(await codeOf(build())).toBe('AI_INVALID_JSON');
    expect(fake.log).toHaveLength(2);
    expect(userMessages()[1].at(-1)).toBe(REPAIR_MESSAGE);
  });

  it('a blocking finding makes a second attempt with the correction and the feedback; its plan is shown even with the same finding', async () => {
    const plan = { nodes: [{ ref: 'c', kind: 'condition', label: 'Check' }, { ref: 'h', kind: 'hub', label: 'After' }], edges: [{ source: 'c', target: 'h' }] };
    fake.script('openai', answer(plan), answer(plan));
    const result = await build();
    const [first, second] = userMessages();
    expect(second[0].startsWith(`${first[0]}\n\nThe previous JSON plan was invalid or incomplete. ${planCorrectionSentence}\n\nAutomated structure/simulation checks found these problems with your plan — fix them:\n- [`)).toBe(true);
    expect(fake.log).toHaveLength(2);
    expect(result.warnings.map((w) => w.kind)).toContain('condition_missing_object');
    expect(result.nodes.map((n) => n.ref)).toEqual(['c', 'h']);
    expect(Array.isArray(result.structureIssues) && Array.isArray(result.simulationIssues)).toBe(true);
  });

  it('the first message is the prompt, the request and the pinned card', async () => {
    fake.script('openai', answer({ nodes: [{ ref: 'x', kind: 'condition' }] }), answer({ nodes: [] }));
    expect(await codeOf(build('  Gate with @Pip  '))).toBe('AI_INVALID_PLAN');
    const system = (fake.log[0].body as { messages: { role: string; content: string }[] }).messages[0].content;
    expect(system).toContain('id=node_matches kind=dialogue label="About those matches"');
    expect(userMessages()[0][0]).toContain('Create a flow graph plan for this request:\n\nGate with @Pip\n\n=== @-referenced project resources');
  });
});

describe('requestAiFlowBranch', () => {
  it.each([
    ['the same card twice', 'node_answer', 'node_answer', 'AI_BRANCH_SAME_ENDPOINT'],
    ['a card of another flow', 'node_answer', 'node_cellar', 'AI_BRANCH_ENDPOINTS_MISSING'],
  ])('refuses %s', async (_name, source, target, code) => {
    expect(await codeOf(requestAiFlowBranch(config, project, 'flow_cellar', source, target, ''))).toBe(code);
    expect(fake.log).toHaveLength(0);
  });

  it('a clean plan is shown after one request; the blank request gets the default sentence', async () => {
    fake.script('openai', answer({ nodes: [{ ref: 'a', kind: 'dialogue', label: 'Pause', content: 'A breath.' }], edges: [{ source: 'sourceId', target: 'a' }, { source: 'a', target: 'targetId' }] }));
    const result = await requestAiFlowBranch(config, project, 'flow_cellar', ...BRANCH, '   ');
    expect(fake.log).toHaveLength(1);
    expect(userMessages()[0][0].endsWith('Create logical transition path(s) between these two cards (e.g. payment choices, persuasion, stealth).')).toBe(true);
    expect(result.validated.edges.map((e) => `${e.sourceId}→${e.targetId}`)).toEqual([
      `node_answer→${result.validated.nodes[0].node.id}`,
      `${result.validated.nodes[0].node.id}→node_matches`,
    ]);
  });

  it('the second branch message names both ids, then the feedback', async () => {
    const bad = { nodes: [{ ref: 'a', kind: 'hub' }], edges: [{ source: 'node_start', target: 'a' }] };
    fake.script('openai', answer(bad), answer(bad));
    await requestAiFlowBranch(config, project, 'flow_cellar', ...BRANCH, 'Bargain');
    const [first, second] = userMessages();
    expect(second[0].startsWith(
      `${first[0]}\n\nThe previous JSON plan was invalid or did not connect sourceId to targetId. Return a corrected plan with:\n` +
        '- edges using EXACT sourceId (node_answer) and targetId (node_matches) — no invented node_ ids for new cards\n' +
        '- short refs (a, b, c) for new cards only\n' +
        '- full condition/instruction objects on every condition and instruction card\n' +
        '- anchor.existingNodeId = node_answer and terminal edges to node_matches',
    )).toBe(true);
  });
});

describe('withAiFlowTimeout', () => {
  it('fails with AI_TIMEOUT after three minutes; the late answer changes nothing', async () => {
    vi.useFakeTimers();
    try {
      let finish!: (value: string) => void;
      const slow = new Promise<string>((resolve) => (finish = resolve));
      const outcome = codeOf(withAiFlowTimeout(slow));
      await vi.advanceTimersByTimeAsync(179_999);
      let settled = false;
      void outcome.then(() => (settled = true));
      await Promise.resolve();
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(await outcome).toBe('AI_TIMEOUT');
      finish('late');
      await Promise.resolve();
    } finally {
      vi.useRealTimers();
    }
  });

  it('passes a result or an error through when it comes in time', async () => {
    expect(await withAiFlowTimeout(Promise.resolve(5))).toBe(5);
    expect(await codeOf(withAiFlowTimeout(Promise.reject(new AiServiceError('AI_REQUEST_FAILED'))))).toBe('AI_REQUEST_FAILED');
  });
});
