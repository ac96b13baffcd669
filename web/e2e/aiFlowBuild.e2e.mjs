// AI build and branch on the demo project against the fake provider: the
// toolbar button on the root flow, "Continue with AI from here" with a
// mention, the review and Apply as one undo step that survives a reload,
// the second attempt for a missing variable and the creation box, a branch
// between two directly connected cards, and the error and time-limit lines.
//
// QM_SCREENSHOTS=<folder> also saves the window in English and Hungarian.
import { assert, assertEqual, withBrowser } from './harness.mjs';
import { startFakeAiProvider } from './fakeAiProvider.mjs';
import { MAIN, PIP_FLOW, connect, conversationOf, openDemo, pointAtFake, withFakeAiDemo } from './aiDemo.mjs';

const shots = process.env.QM_SCREENSHOTS;
const MATCHES = 'node_86235cb8-eeca-4971-8a1f-f382865feb45';
const ANSWER_GIVEN = 'node_a2de778d-8a52-47cc-902b-ce9bc500ccf4';

const win = (page) => page.getByTestId('aiflow-window');
const posts = (fake) => fake.log.filter((e) => e.method === 'POST');
async function waitPosts(page, fake, n) {
  for (let i = 0; i < 200 && posts(fake).length < n; i += 1) await page.waitForTimeout(50);
  assertEqual(posts(fake).length, n, 'requests at the fake');
}
const lastUserMessage = (entry) => {
  const { messages } = conversationOf(entry);
  return messages[messages.length - 1].content;
};

/** The chat connection also serves flow building. */
async function connectFlowBuild(page, fake) {
  await connect(page, fake, 'openai');
  await page.evaluate(() => {
    const s = window.__qmTest.settingsStore.getState();
    const ref = { type: 'cloud', profileId: s.settings.ai.cloudProfiles[0].id };
    s.setFeatureAi('flowBuild', ref, 'openai-model');
  });
}

const flowOf = (page, id) =>
  page.evaluate((id) => {
    const f = window.__qmTest.projectStore.getState().currentProject.data.flows[id];
    return { nodes: f.nodes.map((n) => ({ id: n.id, kind: n.kind, label: n.data.label })), edges: f.edges.map((e) => ({ source: e.source, target: e.target })) };
  }, id);

const json = (value) => ({ text: JSON.stringify(value) });

const MATCH_PLAN = {
  nodes: [
    { ref: 'a', kind: 'dialogue', label: 'Pip counts matches', content: 'Three left. Enough for the stairs.', speakerEntityName: 'Pip' },
    { ref: 'b', kind: 'dialogue', label: 'A draught', content: 'The flame gutters.', speakerEntityName: 'Pip' },
    { ref: 'c', kind: 'hub', label: 'Up the stairs' },
  ],
  edges: [
    { source: 'a', target: 'b' },
    { source: 'b', target: 'c' },
  ],
};

const GOLD_PLAN = {
  nodes: [
    { ref: 'chk', kind: 'condition', label: 'Enough gold?', condition: { variableQualifiedName: 'Economy.gold', operator: '>=', value: 10 } },
    { ref: 'pay', kind: 'hub', label: 'Pay the toll' },
    { ref: 'back', kind: 'hub', label: 'Turn back' },
  ],
  edges: [
    { source: 'chk', target: 'pay', sourceHandle: 'true' },
    { source: 'chk', target: 'back', sourceHandle: 'false' },
  ],
  anchor: { existingNodeId: MATCHES, newNodeRef: 'chk' },
};

const BRANCH_PLAN = {
  nodes: [
    { ref: 'a', kind: 'dialogue', label: 'Pip hesitates', content: 'Matches? Which matches?', speakerEntityName: 'Pip' },
    { ref: 'b', kind: 'hub', label: 'Back to the matches' },
  ],
  edges: [
    { source: 'sourceId', target: 'a' },
    { source: 'a', target: 'b' },
    { source: 'b', target: 'targetId' },
  ],
};

async function openContinue(page) {
  await page.locator(`.react-flow__node[data-id="${MATCHES}"]`).click({ button: 'right' });
  await page.getByTestId('canvas-context-menu').locator('[data-entry="aiContinue"]').click();
  await win(page).waitFor();
}

export const tests = {
  async 'on Main "AI build" is disabled with the inner-canvas hint'() {
    await withBrowser(async ({ page, url }) => {
      await openDemo(page, url, { flowId: MAIN });
      const button = page.getByTestId('ai-build-button');
      assertEqual(await button.isDisabled(), true, 'disabled on the root flow');
      assertEqual(
        await button.getAttribute('title'),
        'AI build is only available on inner flow canvases. Open a task, dialogue, or flow card to use it.',
        'the hint',
      );
      await page.locator('.react-flow__node').first().click({ button: 'right' });
      assertEqual(await page.getByTestId('canvas-context-menu').locator('[data-entry="aiContinue"]').isDisabled(), true, 'no continue on the root flow');
      await page.keyboard.press('Escape');
      await page.evaluate((id) => window.__qmTest.projectStore.getState().setCurrentFlow(id), PIP_FLOW);
      await page.locator(`.react-flow__node[data-id="${MATCHES}"]`).waitFor();
      assertEqual(await button.isDisabled(), false, 'enabled inside a nested flow');
    });
  },

  async 'continue from "About those matches": mention, review, Apply as one undo step, kept after save and reload'() {
    await withFakeAiDemo({ flowId: PIP_FLOW }, async ({ page, url, errors, fake }) => {
      await connectFlowBuild(page, fake);
      await openContinue(page);
      await win(page).getByText('Build flow with AI').waitFor().catch(() => undefined);
      assert(await page.getByText('Build flow with AI').isVisible(), 'the prompt title');
      const anchored = page.getByTestId('aiflow-anchored');
      assert((await anchored.textContent()).includes('Anchored to (new cards will connect here)'), 'anchored title');
      assert((await anchored.textContent()).includes('About those matches'), 'the card is the anchor');
      const input = win(page).getByRole('textbox');
      await input.click();
      await input.pressSequentially('Let @Pi');
      await page.locator('.qm-mention-item', { hasText: '@Pip' }).first().waitFor();
      // The list is in label order; the arrows reach "@Pip" and Enter takes it.
      for (let i = 0; i < 20 && !(await page.locator('.qm-mention-item.is-active').textContent()).startsWith('@Pip'); i += 1) await input.press('ArrowDown');
      await input.press('Enter');
      assertEqual(await input.inputValue(), 'Let @Pip', 'Enter inserts the mention');
      await input.pressSequentially(' light the way up the stairs');
      if (shots) await page.screenshot({ path: `${shots}/aiflow-prompt-en.png` });
      fake.script('openai', json(MATCH_PLAN));
      await page.getByRole('button', { name: 'Generate plan' }).click();
      await page.getByText('Review AI flow plan').waitFor();
      await waitPosts(page, fake, 1);
      assert(lastUserMessage(posts(fake)[0]).includes('Let @Pip light the way up the stairs'), 'the request reaches the model');
      assert((await page.getByTestId('aiflow-mentions').textContent()).includes('@ References'), 'references box');
      assert((await page.getByTestId('aiflow-mentions').textContent()).includes('@Pip'), 'Pip referenced');
      const cards = await page.getByTestId('aiflow-cards').textContent();
      assert(cards.includes('Up the stairs'), 'the hub card');
      assert(await page.getByTestId('aiflow-nested').first().isVisible(), 'the dialogue chain as a nested conversation');
      assert((await page.getByTestId('aiflow-nested').first().textContent()).includes('Pip counts matches'), 'its lines');
      assert((await page.getByTestId('aiflow-connections').textContent()).includes('About those matches →'), 'the anchor connection');
      assert(await page.getByTestId('aiflow-structure').isVisible(), 'structure checks');
      assert(await page.getByTestId('aiflow-simulation').isVisible(), 'simulation checks');
      if (shots) await page.screenshot({ path: `${shots}/aiflow-review-en.png`, fullPage: true });

      const before = await flowOf(page, PIP_FLOW);
      await page.getByRole('button', { name: 'Apply to canvas' }).click();
      await win(page).waitFor({ state: 'detached' });
      const after = await flowOf(page, PIP_FLOW);
      const added = after.nodes.filter((n) => !before.nodes.some((b) => b.id === n.id));
      assert(added.length >= 2, `new cards on the flow (${added.length})`);
      assert(after.edges.some((e) => e.source === MATCHES && added.some((n) => n.id === e.target)), 'the new cards hang from "About those matches"');

      await page.locator('.react-flow__pane').click({ position: { x: 5, y: 5 } });
      await page.keyboard.press('Control+z');
      const undone = await flowOf(page, PIP_FLOW);
      assertEqual(undone.nodes.length, before.nodes.length, 'one undo removes them all');
      assertEqual(undone.edges.length, before.edges.length, 'and their connections');
      await page.keyboard.press('Control+y');
      assertEqual((await flowOf(page, PIP_FLOW)).nodes.length, after.nodes.length, 'redo brings them back');

      await page.evaluate(() => window.__qmTest.projectStore.getState().flushPendingSave());
      await openDemo(page, url, { flowId: PIP_FLOW, reload: true });
      const reloaded = await flowOf(page, PIP_FLOW);
      assert(added.every((n) => reloaded.nodes.some((r) => r.id === n.id)), 'the applied plan survives save and reload');
      assertEqual(errors.map(String), [], 'page errors');
    });
  },

  async 'a missing variable: second request with creation off; the box shows the hint and Regenerate lists the variable'() {
    await withFakeAiDemo({ flowId: PIP_FLOW }, async ({ page, fake }) => {
      await connectFlowBuild(page, fake);
      await page.getByTestId('ai-build-button').click();
      await win(page).getByRole('textbox').fill('A toll of ten gold');
      fake.script('openai', json(GOLD_PLAN), json(GOLD_PLAN), json(GOLD_PLAN), json(GOLD_PLAN));
      await page.getByRole('button', { name: 'Generate plan' }).click();
      await page.getByText('Review AI flow plan').waitFor();
      await waitPosts(page, fake, 2);
      assert(lastUserMessage(posts(fake)[1]).includes('The previous JSON plan was invalid or incomplete. '), 'the second attempt corrects');
      assertEqual(await page.getByTestId('aiflow-resources').count(), 0, 'nothing to create while creation is off');
      await page.getByRole('checkbox', { name: 'Allow creating missing variables and inventory items if the plan needs them' }).check();
      await page.getByText('Resource creation setting changed — regenerate to update the plan.').waitFor();
      await page.getByRole('button', { name: 'Regenerate plan' }).click();
      await page.locator('[data-testid="aiflow-resources"], [data-testid="aiflow-error"]').first().waitFor();
      await waitPosts(page, fake, 3);
      assertEqual(await page.getByTestId('aiflow-error').count(), 0, `no error (${await page.getByTestId('aiflow-error').allTextContents()})`);
      const resources = await page.getByTestId('aiflow-resources').textContent();
      assert(resources.includes('New project resources'), 'the box title');
      assert(resources.includes('gold'), `the variable is listed (${resources})`);
      assertEqual(await page.getByText('Resource creation setting changed — regenerate to update the plan.').count(), 0, 'hint gone');
      if (shots) await page.screenshot({ path: `${shots}/aiflow-resources-en.png`, fullPage: true });
    });
  },

  async 'branch between "Answer given" and "About those matches": the note, the default request, the direct connection replaced'() {
    await withFakeAiDemo({ flowId: PIP_FLOW }, async ({ page, errors, fake }) => {
      await connectFlowBuild(page, fake);
      await page.evaluate((ids) => window.__qmTest.uiStore.getState().setSelectedFlowNodeIds(ids), [MATCHES, ANSWER_GIVEN]);
      await page.getByTestId('ai-branch-button').click();
      await page.getByText('Generate branch between cards').waitFor();
      assertEqual(await page.getByTestId('aiflow-source').textContent(), 'Source: Answer given', 'canvas order: source');
      assertEqual(await page.getByTestId('aiflow-target').textContent(), 'Target: About those matches', 'target');
      assert((await page.getByTestId('aiflow-direct-note').textContent()).startsWith('These cards are directly connected today — '), 'the note');
      if (shots) await page.screenshot({ path: `${shots}/aiflow-branch-en.png` });
      fake.script('openai', json(BRANCH_PLAN));
      await page.getByRole('button', { name: 'Generate branch' }).click();
      await page.getByText('Review AI branch plan').waitFor();
      assert((await page.getByTestId('aiflow-request').textContent()).includes('Create logical transition path(s) between the selected cards.'), 'default request');
      assertEqual(await page.getByRole('button', { name: 'Regenerate plan' }).isDisabled(), true, 'nothing to regenerate from');
      await page.getByRole('button', { name: 'Apply to canvas' }).click();
      await win(page).waitFor({ state: 'detached' });
      const after = await flowOf(page, PIP_FLOW);
      assertEqual(after.edges.some((e) => e.source === ANSWER_GIVEN && e.target === MATCHES), false, 'the direct connection is gone');
      const fromSource = after.edges.filter((e) => e.source === ANSWER_GIVEN).map((e) => e.target);
      const intoTarget = after.edges.filter((e) => e.target === MATCHES).map((e) => e.source);
      assert(fromSource.length > 0 && intoTarget.length > 0, 'the new cards sit between');
      assertEqual(errors.map(String), [], 'page errors');
    });
  },

  async 'no JSON gives the parse error; an answer held past three minutes times out and its release changes nothing'() {
    const fake = await startFakeAiProvider();
    try {
      await withBrowser(async ({ page, url }) => {
        await pointAtFake(page, fake);
        await page.clock.install();
        await openDemo(page, url, { flowId: PIP_FLOW });
        await connectFlowBuild(page, fake);
        await page.getByTestId('ai-build-button').click();
        await win(page).getByRole('textbox').fill('Anything');
        fake.script('openai', { text: 'I would rather not.' }, { text: 'Still no.' });
        await page.getByRole('button', { name: 'Generate plan' }).click();
        await page.getByTestId('aiflow-error').waitFor();
        assertEqual(await page.getByTestId('aiflow-error').textContent(), 'Could not parse the model response as JSON.', 'parse error');
        fake.reset();
        fake.script('openai', { ...json(MATCH_PLAN), hold: true });
        await page.getByRole('button', { name: 'Generate plan' }).click();
        await waitPosts(page, fake, 1);
        await page.clock.runFor(180_000 + 500);
        await page.getByText('AI flow build timed out after 3 minutes. Try a smaller request or disable MCP context.').waitFor();
        if (shots) await page.screenshot({ path: `${shots}/aiflow-timeout-en.png` });
        fake.release();
        await page.waitForTimeout(500);
        assertEqual(await win(page).getAttribute('data-step'), 'prompt', 'still the prompt step');
        assertEqual(await page.getByTestId('aiflow-error').textContent(), 'AI flow build timed out after 3 minutes. Try a smaller request or disable MCP context.', 'the error stays');
      });
    } finally {
      await fake.close();
    }
  },

  async 'Hungarian screenshots of the window (QM_SCREENSHOTS only)'() {
    if (!shots) return;
    await withFakeAiDemo({ flowId: PIP_FLOW, language: 'hu' }, async ({ page, fake }) => {
      await connectFlowBuild(page, fake);
      await openContinue(page);
      await win(page).getByRole('textbox').fill('Pip gyufát gyújt a lépcsőn');
      await page.screenshot({ path: `${shots}/aiflow-prompt-hu.png` });
      fake.script('openai', json(MATCH_PLAN));
      await page.locator('.qm-modal-footer .qm-button-primary').click();
      await page.getByTestId('aiflow-cards').waitFor();
      await page.screenshot({ path: `${shots}/aiflow-review-hu.png`, fullPage: true });
      await page.keyboard.press('Escape');
      await page.evaluate(() => window.__qmTest.uiStore.getState().closeAiFlowBuildModal());
      await page.evaluate((ids) => window.__qmTest.uiStore.getState().setSelectedFlowNodeIds(ids), [MATCHES, ANSWER_GIVEN]);
      await page.getByTestId('ai-branch-button').click();
      await win(page).waitFor();
      await page.screenshot({ path: `${shots}/aiflow-branch-hu.png` });
      await page.evaluate(() => window.__qmTest.uiStore.getState().closeAiFlowBuildModal());
      await page.evaluate((id) => window.__qmTest.projectStore.getState().setCurrentFlow(id), MAIN);
      await page.getByTestId('ai-build-button').hover();
      await page.screenshot({ path: `${shots}/aiflow-toolbar-hu.png` });
    });
  },
};
