// Variables and entities pages in browser mode: 2,000 variables in 20 sets,
// and one template of 5,000 entities (8 fields of mixed types, references,
// 1,000 cards naming speakers). For each page: the view switch until the
// second animation frame, and one filter keystroke until the list has
// updated, each beside a floor measured in the same page: a plain list of the
// same rows (one text line each, no controls) built and filtered by hand.
//
//   npm run build && node bench/variablesEntities.bench.mjs
//   (QM_BENCH_PROBE=1 also prints the script, layout and style time of single view switches)
import { waitForTestHook, withBrowser } from '../e2e/harness.mjs';

const RUNS = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function seed({ variables, sets, entities, cards }) {
  const { projectStore } = window.__qmTest;
  const p = projectStore.getState().currentProject;
  const varSets = Array.from({ length: sets }, (_, i) => ({ id: `varset_${i}`, name: `Set ${i}`, description: `Variables of chapter ${i}` }));
  const types = ['boolean', 'integer', 'float', 'name', 'string'];
  const vars = Array.from({ length: variables }, (_, i) => {
    const type = types[i % 5];
    return {
      id: `var_${i}`,
      setId: varSets[i % sets].id,
      name: `flag_${String(i).padStart(4, '0')}`,
      description: `Tracks step ${i} of the story`,
      type,
      defaultValue: type === 'boolean' ? false : type === 'integer' || type === 'float' ? 0 : '',
      source: { kind: 'stored' },
    };
  });
  const template = {
    id: 'tmpl_bench',
    name: 'Character',
    fields: [
      { key: 'name', label: 'Name', type: 'string' },
      { key: 'age', label: 'Age', type: 'integer' },
      { key: 'height', label: 'Height', type: 'float' },
      { key: 'alive', label: 'Alive', type: 'boolean' },
      { key: 'backstory', label: 'Backstory', type: 'text' },
      { key: 'gameplayTags', label: 'Gameplay Tags', type: 'gameplayTagList' },
      { key: 'alignment', label: 'Alignment', type: 'enum', options: ['good', 'neutral', 'evil'] },
      { key: 'friends', label: 'Friends', type: 'entityReferenceList', targetTemplateId: 'tmpl_bench' },
    ],
  };
  const ents = Array.from({ length: entities }, (_, i) => ({
    id: `entity_${i}`,
    templateId: template.id,
    data: {
      name: `Person ${String(i).padStart(4, '0')}`,
      age: 18 + (i % 60),
      height: 1.5 + (i % 50) / 100,
      alive: i % 3 !== 0,
      backstory: `Born in village ${i % 40}`,
      gameplayTags: `Character.Person_${i}`,
      alignment: ['good', 'neutral', 'evil'][i % 3],
      friends: [`entity_${(i + 1) % entities}`, `entity_${(i + 7) % entities}`],
    },
  }));
  const root = p.data.flows[p.data.rootFlowId];
  const nodes = Array.from({ length: cards }, (_, i) => ({
    id: `card_${i}`,
    kind: 'dialogue',
    position: { x: (i % 40) * 300, y: Math.floor(i / 40) * 200 },
    data: { label: `Line ${i}`, speakerEntityId: `entity_${(i * 5) % entities}` },
  }));
  projectStore.setState({
    currentProject: {
      ...p,
      data: {
        ...p.data,
        variableSets: varSets,
        variables: vars,
        entityTemplates: [template],
        entities: ents,
        flows: { ...p.data.flows, [root.id]: { ...root, nodes, edges: [] } },
      },
    },
  });
  window.__benchRows = {
    variables: vars.map((v) => `${varSets[Number(v.setId.slice(7))].name}.${v.name} ${v.description}`),
    entities: ents.map((e) => `${e.data.name} ${e.id}`),
  };
}

/** In the page: switch to the view and wait two frames. */
async function switchTo(view) {
  const { uiStore } = window.__qmTest;
  uiStore.getState().setActiveView('help');
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
  const t0 = performance.now();
  uiStore.getState().setActiveView(view);
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
  return performance.now() - t0;
}

/** In the page: the floor of a switch — a plain list of the rows built from nothing. */
async function floorSwitch(kind) {
  document.getElementById('bench-floor')?.remove();
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
  const t0 = performance.now();
  const host = document.createElement('div');
  host.id = 'bench-floor';
  host.style.cssText = 'position:fixed;inset:0;z-index:9999;background:#111;color:#eee;overflow-y:auto';
  for (const text of window.__benchRows[kind]) {
    const row = document.createElement('div');
    row.textContent = text;
    host.appendChild(row);
  }
  document.body.appendChild(host);
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
  const ms = performance.now() - t0;
  host.remove();
  return ms;
}

/** In the page: one character typed into a filter box until the list shows the result. */
async function keystroke({ selector, text }) {
  const input = document.querySelector(selector);
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  setter.call(input, '');
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
  const t0 = performance.now();
  setter.call(input, text);
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
  return performance.now() - t0;
}

/** In the page: the same keystroke on the plain list, hiding rows that do not match. */
async function floorKeystroke({ kind, text }) {
  const host = document.createElement('div');
  host.style.cssText = 'position:fixed;inset:0;z-index:9999;background:#111;color:#eee;overflow-y:auto';
  const rows = window.__benchRows[kind].map((t) => {
    const row = document.createElement('div');
    row.textContent = t;
    host.appendChild(row);
    return [t.toLowerCase(), row];
  });
  document.body.appendChild(host);
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
  const t0 = performance.now();
  const needle = text.toLowerCase();
  for (const [t, row] of rows) row.style.display = t.includes(needle) ? '' : 'none';
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
  const ms = performance.now() - t0;
  host.remove();
  return ms;
}

await withBrowser(
  async ({ page, url }) => {
    await page.goto(url);
    await waitForTestHook(page);
    await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Bench'));
    await page.evaluate(seed, { variables: 2000, sets: 20, entities: 5000, cards: 1000 });

    const results = [];
    if (process.env.QM_BENCH_PROBE) {
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Performance.enable');
      const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
      for (const v of ['sketches', 'sketches', 'variables', 'entities', 'variables', 'entities']) {
        const a = await metrics();
        const ms = await page.evaluate(switchTo, v);
        const b = await metrics();
        const d = (k) => ((b[k] - a[k]) * 1000).toFixed(0);
        console.log('probe', v, ms.toFixed(1), 'script', d('ScriptDuration'), 'layout', d('LayoutDuration'), 'style', d('RecalcStyleDuration'), 'task', d('TaskDuration'));
      }
    }
    for (const [kind, selector, text] of [
      ['variables', '[data-variable-filter="text"]', '7'],
      ['entities', '[data-entity-filter="backstory"]', '7'],
    ]) {
      const sw = [];
      const swFloor = [];
      const key = [];
      const keyFloor = [];
      for (let i = 0; i < RUNS; i++) {
        sw.push(await page.evaluate(switchTo, kind));
        swFloor.push(await page.evaluate(floorSwitch, kind));
      }
      for (let i = 0; i < RUNS; i++) {
        key.push(await page.evaluate(keystroke, { selector, text }));
        keyFloor.push(await page.evaluate(floorKeystroke, { kind, text }));
      }
      results.push({ kind, sw: median(sw), swFloor: median(swFloor), key: median(key), keyFloor: median(keyFloor) });
    }
    console.log('2,000 variables in 20 sets; 5,000 entities of one template (8 fields), 1,000 cards naming speakers');
    for (const r of results) {
      console.log(
        `${r.kind.padEnd(9)} view switch ${r.sw.toFixed(1)} ms (plain list ${r.swFloor.toFixed(1)} ms, ratio ${(r.sw / r.swFloor).toFixed(2)}); ` +
          `filter keystroke ${r.key.toFixed(1)} ms (plain list ${r.keyFloor.toFixed(1)} ms, ratio ${(r.key / r.keyFloor).toFixed(2)})`,
      );
    }
  },
  { timeoutMs: 300_000 },
);
