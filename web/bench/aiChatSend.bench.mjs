// The AI chat in browser mode with a 5,000-card Main flow (200 branch points,
// 1,000 variables, 500 entities) and 50 saved conversations of 200 messages:
// the time from Send to the request arriving at the fake provider, beside a
// floor of JSON.stringify of the project in the same page; and the time from
// the answer leaving the fake to its painted message, beside a floor of the
// same page appending one line of text and painting it. Medians of 5.
//
//   npm run build && node bench/aiChatSend.bench.mjs [--cards=5000]
import { waitForTestHook, withBrowser } from '../e2e/harness.mjs';
import { startFakeAiProvider } from '../e2e/fakeAiProvider.mjs';
import { CLOUD, connect, pointAtFake } from '../e2e/aiDemo.mjs';

const cards = Number((process.argv.find((a) => a.startsWith('--cards=')) ?? '--cards=5000').split('=')[1]);
const REPEATS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
void CLOUD;

/** Runs in the page: the big project in the store, the history in local storage. */
async function seed({ cards }) {
  const { projectStore } = window.__qmTest;
  await projectStore.getState().createProject('Chat bench');
  const project = projectStore.getState().currentProject;
  const flowId = projectStore.getState().currentFlowId;
  const variables = Array.from({ length: 1000 }, (_, i) => ({ id: `var_${i}`, setId: project.data.variableSets[0]?.id ?? 'set_0', name: `v${i}`, description: '', type: 'integer', defaultValue: 0 }));
  const template = project.data.entityTemplates[0];
  const entities = Array.from({ length: 500 }, (_, i) => ({ id: `ent_${i}`, templateId: template.id, data: { name: `Person ${i}` } }));
  const nodes = [];
  const edges = [];
  let branch = 0;
  for (let i = 0; i < cards; i += 1) {
    const id = `node_${i}`;
    const isBranch = i % 2 === 1 && branch < 200;
    const position = { x: (i % 50) * 300, y: Math.floor(i / 50) * 200 };
    if (isBranch && branch % 2 === 1) nodes.push({ id, kind: 'condition', position, data: { label: `Check ${i}`, condition: { variableId: `var_${branch % 1000}`, ref: null, operator: '>=', value: 1 } } });
    else nodes.push({ id, kind: 'dialogue', position, data: { label: `Card ${i}`, content: 'A line of the story.', speakerEntityId: `ent_${i % 500}` } });
    if (i + 1 < cards) {
      edges.push({ id: `e_${i}_a`, source: id, target: `node_${i + 1}`, ...(isBranch && branch % 2 === 1 ? { sourceHandle: 'true' } : {}) });
      if (isBranch) edges.push({ id: `e_${i}_b`, source: id, target: `node_${i + 1}`, ...(branch % 2 === 1 ? { sourceHandle: 'false' } : { label: 'Other' }) });
    }
    if (isBranch) branch += 1;
  }
  const flow = { ...project.data.flows[flowId], nodes, edges };
  projectStore.setState({ currentProject: { ...project, data: { ...project.data, variables, entities, flows: { ...project.data.flows, [flowId]: flow } } } });
  const now = Date.now();
  const history = Array.from({ length: 50 }, (_, c) => ({
    id: `chat_${c}`,
    title: `Conversation ${c}`,
    createdAt: new Date(now - c * 60000).toISOString(),
    updatedAt: new Date(now - c * 60000).toISOString(),
    projectName: 'Chat bench',
    messages: Array.from({ length: 200 }, (_, m) => ({ role: m % 2 ? 'assistant' : 'user', content: `Message ${m} of conversation ${c}: ${'words '.repeat(30)}` })),
  }));
  localStorage.setItem('quillmark:aiChatHistory', JSON.stringify(history));
  const ids = [];
  for (let k = 0; k < 10; k += 1) ids.push(`node_${Math.floor(((k + 0.5) * cards) / 10)}`);
  window.__qmTest.uiStore.getState().setAiChatContextNodeIds(ids);
}

const fake = await startFakeAiProvider();
try {
  await withBrowser(async ({ page, url }) => {
    await pointAtFake(page, fake);
    await page.goto(url);
    await waitForTestHook(page);
    await page.evaluate(seed, { cards });
    await connect(page, fake, 'openai');
    await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('flows'));
    await page.getByTestId('ai-chat-bubble').click({ timeout: 120_000 });
    await page.getByTestId('ai-chat-panel').waitFor();
    const input = page.getByTestId('ai-chat-panel').getByRole('textbox');
    const posts = () => fake.log.filter((e) => e.method === 'POST').length;
    const sendTimes = [];
    const paintTimes = [];
    for (let i = 0; i < REPEATS; i += 1) {
      fake.script('openai', { text: `Answer number ${i}`, hold: true });
      await input.fill(`Question ${i}`);
      const before = posts();
      const t0 = await input.evaluate((el) => {
        const t = Date.now();
        el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
        return t;
      });
      while (posts() === before) await new Promise((r) => setImmediate(r));
      sendTimes.push(Date.now() - t0);
      const painted = page.evaluate((text) => new Promise((resolve) => {
        const seen = () => [...document.querySelectorAll('.qm-chat-text')].some((el) => el.textContent === text);
        const check = () => (seen() ? requestAnimationFrame(() => resolve(Date.now())) : requestAnimationFrame(check));
        check();
      }), `Answer number ${i}`);
      await new Promise((r) => setTimeout(r, 200));
      const t1 = Date.now();
      fake.release();
      paintTimes.push((await painted) - t1);
    }
    const stringify = await page.evaluate(() => {
      const p = window.__qmTest.projectStore.getState().currentProject;
      const times = [];
      for (let i = 0; i < 5; i += 1) {
        const t = performance.now();
        JSON.stringify(p);
        times.push(performance.now() - t);
      }
      return times.sort((a, b) => a - b)[2];
    });
    const append = await page.evaluate(async () => {
      const times = [];
      for (let i = 0; i < 5; i += 1) {
        const t = performance.now();
        const div = document.createElement('div');
        div.textContent = `One line ${i}`;
        document.body.appendChild(div);
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        times.push(performance.now() - t);
        div.remove();
      }
      return times.sort((a, b) => a - b)[2];
    });
    // What every save reads and writes: the whole stored history.
    const historyRoundTrip = await page.evaluate(() => {
      const t = performance.now();
      const text = localStorage.getItem('quillmark:aiChatHistory');
      localStorage.setItem('quillmark:aiChatHistory', JSON.stringify(JSON.parse(text)));
      return performance.now() - t;
    });
    const send = median(sendTimes);
    const paint = median(paintTimes);
    console.log(`\nAI chat, ${cards} cards, 10 pinned, 50 saved conversations × 200 messages`);
    console.log(`Send → request at the fake: ${send.toFixed(1)} ms  floor (JSON.stringify of the project) ${stringify.toFixed(1)} ms  ratio ${(send / stringify).toFixed(2)}`);
    console.log(`  (a history read and write, deferred until after the request and the paint: ${historyRoundTrip.toFixed(1)} ms per save)`);
    console.log(`answer → painted message:   ${paint.toFixed(1)} ms  floor (append one line and paint) ${append.toFixed(1)} ms  ratio ${(paint / append).toFixed(2)}\n`);
  }, { timeoutMs: 360_000 });
} finally {
  await fake.close();
}
