// AI build in browser mode on nested flows of 500, 2,000 and 5,000 cards with
// 200 branch points: the time from a 12-card plan (a dialogue chain, a
// condition, a puzzle) leaving the fake provider to the painted review, beside
// a floor of two simulateFlow runs of the flow plus its JSON.stringify in the
// same page; and Apply as one store edit in a 10,000-card project, beside a
// floor of a one-card edit through the same store. Medians of 5. A ratio that
// grows with the flow points at a per-card scan in placement, endpoint
// resolution or the checks.
//
//   node bench/aiFlowBuild.bench.mjs [--sizes=500,2000,5000] [--apply=10000]
import { waitForTestHook, withBrowser } from '../e2e/harness.mjs';
import { startFakeAiProvider } from '../e2e/fakeAiProvider.mjs';
import { connect, pointAtFake } from '../e2e/aiDemo.mjs';

const arg = (name, fallback) => (process.argv.find((a) => a.startsWith(`--${name}=`)) ?? `--${name}=${fallback}`).split('=')[1];
const sizes = arg('sizes', '500,2000,5000').split(',').map(Number);
const applyCards = Number(arg('apply', '10000'));
const REPEATS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const PLAN = {
  nodes: [
    { ref: 'd1', kind: 'dialogue', label: 'Guard stops you', content: 'Halt. Toll is ten gold.' },
    { ref: 'd2', kind: 'dialogue', label: 'You hesitate', content: 'Ten? That is steep.' },
    { ref: 'd3', kind: 'dialogue', label: 'Guard shrugs', content: 'Pay or turn back.' },
    { ref: 'chk', kind: 'condition', label: 'Enough gold?', condition: { variableQualifiedName: 'Game.v1', operator: '>=', value: 10 } },
    { ref: 'pay', kind: 'instruction', label: 'Pay the toll', instruction: { variableQualifiedName: 'Game.v1', operation: 'subtract', value: 10 } },
    { ref: 'pz', kind: 'puzzle', label: 'Pick the gate lock', puzzle: { puzzleType: 'lock', description: 'A rusty lock.', solution: 'Wiggle it.' } },
    { ref: 'd4', kind: 'dialogue', label: 'Through the gate', content: 'The gate creaks open.' },
    { ref: 'd5', kind: 'dialogue', label: 'Turned away', content: 'You walk back down the road.' },
    { ref: 'h1', kind: 'hub', label: 'After the gate' },
    { ref: 't1', kind: 'task', label: 'Reach the keep', taskState: 'active' },
    { ref: 'c1', kind: 'clue', label: 'Guard is bribable', content: 'He glanced at the purse.' },
    { ref: 'h2', kind: 'hub', label: 'Road end' },
  ],
  edges: [
    { source: 'd1', target: 'd2' },
    { source: 'd2', target: 'd3' },
    { source: 'd3', target: 'chk' },
    { source: 'chk', target: 'pay', sourceHandle: 'true' },
    { source: 'chk', target: 'pz', sourceHandle: 'false' },
    { source: 'pay', target: 'd4' },
    { source: 'pz', target: 'd4', sourceHandle: 'solved' },
    { source: 'pz', target: 'd5', sourceHandle: 'failed' },
    { source: 'd4', target: 'h1' },
    { source: 'h1', target: 't1' },
    { source: 't1', target: 'c1' },
    { source: 'd5', target: 'h2' },
  ],
};

/** Runs in the page: a root flow with one flow card opening a nested flow of `cards` cards. */
async function seed({ cards }) {
  const { projectStore, uiStore } = window.__qmTest;
  await projectStore.getState().createProject(`Build bench ${cards}`);
  const project = projectStore.getState().currentProject;
  const rootId = projectStore.getState().currentFlowId;
  const setId = project.data.variableSets[0]?.id ?? 'set_0';
  const variableSets = project.data.variableSets.length > 0 ? project.data.variableSets : [{ id: setId, name: 'Game', description: '' }];
  const setName = variableSets[0].name;
  const variables = Array.from({ length: 200 }, (_, i) => ({ id: `var_${i}`, setId, name: `v${i}`, description: '', type: 'integer', defaultValue: 0 }));
  const nodes = [];
  const edges = [];
  let branch = 0;
  for (let i = 0; i < cards; i += 1) {
    const id = `node_${i}`;
    const isBranch = i % 2 === 1 && branch < 200;
    const position = { x: (i % 50) * 300, y: Math.floor(i / 50) * 200 };
    if (isBranch && branch % 2 === 1) nodes.push({ id, kind: 'condition', position, data: { label: `Check ${i}`, condition: { variableId: `var_${branch % 200}`, ref: null, operator: '>=', value: 1 } } });
    else nodes.push({ id, kind: 'dialogue', position, data: { label: `Card ${i}`, content: 'A line of the story.' } });
    if (i + 1 < cards) {
      edges.push({ id: `e_${i}_a`, source: id, target: `node_${i + 1}`, ...(isBranch && branch % 2 === 1 ? { sourceHandle: 'true' } : {}) });
      if (isBranch) edges.push({ id: `e_${i}_b`, source: id, target: `node_${i + 1}`, ...(branch % 2 === 1 ? { sourceHandle: 'false' } : { label: 'Other' }) });
    }
    if (isBranch) branch += 1;
  }
  const innerId = 'flow_bench_inner';
  const inner = { id: innerId, name: 'Inner', parentFlowId: rootId, nodes, edges };
  const root = project.data.flows[rootId];
  const opener = { id: 'node_opener', kind: 'flow', position: { x: 0, y: 0 }, data: { label: 'Inner', childFlowId: innerId } };
  projectStore.setState({
    currentProject: {
      ...project,
      data: { ...project.data, variableSets, variables, flows: { ...project.data.flows, [rootId]: { ...root, nodes: [...root.nodes, opener] }, [innerId]: inner } },
    },
  });
  projectStore.getState().setCurrentFlow(innerId);
  uiStore.getState().setActiveView('flows');
  uiStore.getState().setAiChatContextNodeIds([`node_${cards - 1}`]);
  return { innerId, setName };
}

const floorOf = (page, flowId) =>
  page.evaluate((flowId) => {
    const { projectStore, simulateFlow } = window.__qmTest;
    const p = projectStore.getState().currentProject;
    const f = p.data.flows[flowId];
    const times = [];
    for (let i = 0; i < 5; i += 1) {
      const t = performance.now();
      simulateFlow(p, f);
      simulateFlow(p, f);
      JSON.stringify(f);
      times.push(performance.now() - t);
    }
    return times.sort((a, b) => a - b)[2];
  }, flowId);

/** A large flow is drawn as an overview without card elements: the enabled "AI build" button says the nested canvas is up. */
const canvasReady = (page) =>
  page.waitForFunction(() => document.querySelector('[data-testid="ai-build-button"]')?.disabled === false, null, { timeout: 120_000 });

const fake = await startFakeAiProvider();
const rows = [];
try {
  for (const cards of sizes) {
    await withBrowser(async ({ page, url }) => {
      await pointAtFake(page, fake);
      await page.goto(url);
      await waitForTestHook(page);
      const { innerId, setName } = await page.evaluate(seed, { cards });
      const plan = JSON.parse(JSON.stringify(PLAN).replaceAll('Game.', `${setName}.`));
      await connect(page, fake, 'openai');
      await page.evaluate(() => {
        const s = window.__qmTest.settingsStore.getState();
        s.setFeatureAi('flowBuild', { type: 'cloud', profileId: s.settings.ai.cloudProfiles[0].id }, 'openai-model');
      });
      await canvasReady(page);
      const times = [];
      for (let i = 0; i < REPEATS; i += 1) {
        await page.evaluate(() => window.__qmTest.uiStore.getState().openAiFlowBuildModal({ initialPrompt: 'A toll gate' }));
        await page.getByTestId('aiflow-window').waitFor();
        fake.script('openai', { text: JSON.stringify(plan), hold: true }, { text: JSON.stringify(plan) });
        const before = fake.log.filter((e) => e.method === 'POST').length;
        await page.locator('.qm-modal .qm-button-primary').click();
        while (fake.log.filter((e) => e.method === 'POST').length === before) await new Promise((r) => setTimeout(r, 5));
        const painted = page.evaluate(() => new Promise((resolve) => {
          const check = () => (document.querySelector('[data-testid="aiflow-cards"]') ? requestAnimationFrame(() => resolve(Date.now())) : requestAnimationFrame(check));
          check();
        }));
        await new Promise((r) => setTimeout(r, 200));
        const t1 = Date.now();
        fake.release();
        times.push((await painted) - t1);
        const attempts = fake.log.filter((e) => e.method === 'POST').length - before;
        if (i === 0 && attempts !== 1) console.log(`  (note: ${attempts} requests for the plan at ${cards} cards)`);
        await page.evaluate(() => window.__qmTest.uiStore.getState().closeAiFlowBuildModal());
        fake.reset();
      }
      const floor = await floorOf(page, innerId);
      rows.push({ cards, review: median(times), floor });
    }, { timeoutMs: 600_000 });
  }

  // Apply as one store edit in a large project, beside a one-card edit.
  let apply = null;
  await withBrowser(async ({ page, url }) => {
    await pointAtFake(page, fake);
    await page.goto(url);
    await waitForTestHook(page);
    const { setName } = await page.evaluate(seed, { cards: applyCards });
    const plan = JSON.parse(JSON.stringify(PLAN).replaceAll('Game.', `${setName}.`));
    await connect(page, fake, 'openai');
    await page.evaluate(() => {
      const s = window.__qmTest.settingsStore.getState();
      s.setFeatureAi('flowBuild', { type: 'cloud', profileId: s.settings.ai.cloudProfiles[0].id }, 'openai-model');
    });
    await canvasReady(page);
    const applyTimes = [];
    const editTimes = [];
    for (let i = 0; i < REPEATS; i += 1) {
      await page.evaluate(() => window.__qmTest.uiStore.getState().openAiFlowBuildModal({ initialPrompt: 'A toll gate' }));
      fake.script('openai', { text: JSON.stringify(plan) }, { text: JSON.stringify(plan) });
      await page.locator('.qm-modal .qm-button-primary').click();
      await page.getByTestId('aiflow-cards').waitFor({ timeout: 120_000 });
      // The store edit itself: Apply's click handler runs it synchronously.
      applyTimes.push(await page.evaluate(() => {
        const button = [...document.querySelectorAll('.qm-modal .qm-button-primary')].pop();
        const t = performance.now();
        button.click();
        return performance.now() - t;
      }));
      editTimes.push(await page.evaluate((i) => {
        const s = window.__qmTest.projectStore.getState();
        const t = performance.now();
        s.updateFlowNodePositions([{ id: 'node_0', position: { x: 10 + i, y: 10 } }]);
        return performance.now() - t;
      }, i));
      fake.reset();
    }
    apply = { review: median(applyTimes), floor: median(editTimes) };
  }, { timeoutMs: 600_000 });

  console.log('\nAI build: a 12-card plan on a nested flow with 200 branch points (medians of 5)');
  for (const r of rows) {
    console.log(`${String(r.cards).padStart(5)} cards: answer → painted review ${r.review.toFixed(1)} ms  floor (2 × simulateFlow + JSON.stringify) ${r.floor.toFixed(1)} ms  ratio ${(r.review / r.floor).toFixed(2)}`);
  }
  console.log(`Apply in a ${applyCards}-card project: ${apply.review.toFixed(1)} ms  floor (a one-card edit) ${apply.floor.toFixed(1)} ms  ratio ${(apply.review / apply.floor).toFixed(2)}\n`);
} finally {
  await fake.close();
}
