// Takes the manual's screenshots from the demo project in the English
// interface at 1280 × 800 and writes them into docs/manual/images/.
//
//   node docs/site/screenshots.mjs                 all pictures
//   node docs/site/screenshots.mjs canvas-2        only the pictures whose name contains "canvas-2"
//   QM_TEST_DIST=web/dist-test node docs/site/…    reuse a test build instead of building one
//
// Every picture starts from a fresh browser profile with the demo in browser
// storage, so one picture never depends on what an earlier one left open.
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM, CHROMIUM_FLAGS, serve, testBuild } from '../../web/e2e/harness.mjs';
import { MAIN, PIP_FLOW, openDemo } from '../../web/e2e/aiDemo.mjs';

const siteRoot = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(siteRoot, '..', '..');
const imagesDir = path.join(repoRoot, 'docs', 'manual', 'images');
const { chromium } = createRequire(path.join(repoRoot, 'web', 'package.json'))('playwright-core');

const VIEWPORT = { width: 1280, height: 800 };

const setView = (page, view) => page.evaluate((v) => window.__qmTest.uiStore.getState().setActiveView(v), view);

/** Lets transitions, fitted views and fonts settle before a picture. */
async function settle(page, ms = 600) {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(ms);
}

/** The box of an element, widened by `pad` and kept inside the window. */
async function boxOf(locator, pad = 0) {
  const b = await locator.boundingBox();
  if (!b) throw new Error('element not shown');
  const x = Math.max(0, Math.floor(b.x - pad));
  const y = Math.max(0, Math.floor(b.y - pad));
  return {
    x,
    y,
    width: Math.min(VIEWPORT.width - x, Math.ceil(b.width + 2 * pad)),
    height: Math.min(VIEWPORT.height - y, Math.ceil(b.height + 2 * pad)),
  };
}

// Cards of the demo's Main flow.
const CARD = {
  pip: 'node_1ea1a9e6-5f84-4780-916c-24980700f498',
  trust: 'node_899a856f-c9aa-467e-85bd-d584b15b73df',
  tobin: 'node_48b01017-fa6a-4815-abc3-cac1ff184ca2',
  dawn: 'node_2e7a31d3-4f43-4f57-a6bb-a24bf3557ada',
};
const cardOf = (page, key) => page.locator(`.react-flow__node[data-id="${CARD[key]}"]`);

/**
 * Zooms the canvas around the top (or bottom) edge of a card until the card is `width`
 * pixels wide: wheel steps are coalesced differently on a busy machine, so
 * the card's size, not the count of steps, decides when to stop.
 */
async function zoomOnCard(page, key, width, { below = false } = {}) {
  for (let i = 0; ; i += 1) {
    const box = await boxOf(cardOf(page, key));
    if (box.width >= width) break;
    // A picture of unreadable cards is worse than none.
    if (i === 30) throw new Error(`the card ${key} stays ${box.width} px wide`);
    // Just above (or below) the card: a full card's fields keep the wheel for themselves.
    await page.mouse.move(box.x + box.width / 2, below ? box.y + box.height + 12 : box.y - 12);
    await page.mouse.wheel(0, -60);
    await page.waitForTimeout(150);
  }
  await page.mouse.move(VIEWPORT.width - 5, VIEWPORT.height - 5);
  await settle(page);
}

/** A small map of the demo's island, drawn through the store as the sketch tools would. */
async function drawIslandSketch(page) {
  await page.getByRole('button', { name: 'New sketch' }).click();
  await page.locator('.sketch-canvas').waitFor();
  await page.evaluate(() => {
    const s = window.__qmTest.projectStore.getState();
    const sketch = Object.values(s.currentProject.data.sketches)[0];
    s.renameSketch(sketch.id, 'Gullrock island');
    const layerId = sketch.layers[0].id;
    let order = 0;
    const add = (el) => s.addSketchElement(sketch.id, { id: `el${order}`, layerId, order: ++order, ...el });
    add({ kind: 'shape', shape: 'ellipse', color: '#2f6f9f', strokeWidth: 3, fill: '#d9ecf7', x: 10, y: 8, w: 430, h: 330 });
    add({ kind: 'shape', shape: 'rect', color: '#5a4632', strokeWidth: 3, x: 70, y: 120, w: 110, h: 75 });
    add({ kind: 'text', color: '#222222', fontSize: 16, x: 66, y: 212, text: "Keeper's cottage" });
    add({ kind: 'icon', icon: 'lighthouse', x: 300, y: 70, w: 64, h: 64 });
    add({ kind: 'text', color: '#222222', fontSize: 16, x: 290, y: 150, text: 'Lighthouse' });
    add({ kind: 'shape', shape: 'arrow', color: '#8a3b2b', strokeWidth: 3, x: 185, y: 155, w: 105, h: -45 });
    add({ kind: 'icon', icon: 'rock', x: 360, y: 230, w: 40, h: 40 });
    add({ kind: 'icon', icon: 'rock', x: 50, y: 240, w: 36, h: 36 });
    add({ kind: 'icon', icon: 'tree', x: 200, y: 240, w: 44, h: 44 });
    add({ kind: 'icon', icon: 'tree', x: 240, y: 258, w: 40, h: 40 });
    add({ kind: 'text', color: '#222222', fontSize: 14, x: 130, y: 48, text: 'Storm comes from the north' });
  });
}

/** The smallest box holding every given box, widened by `pad` and kept inside the window. */
function unionOf(boxes, pad) {
  const x0 = Math.max(0, Math.min(...boxes.map((b) => b.x)) - pad);
  const y0 = Math.max(0, Math.min(...boxes.map((b) => b.y)) - pad);
  const x1 = Math.min(VIEWPORT.width, Math.max(...boxes.map((b) => b.x + b.width)) + pad);
  const y1 = Math.min(VIEWPORT.height, Math.max(...boxes.map((b) => b.y + b.height)) + pad);
  return { x: Math.floor(x0), y: Math.floor(y0), width: Math.ceil(x1 - x0), height: Math.ceil(y1 - y0) };
}

/** A box cut to the part of it inside `outer`. */
function within(box, outer) {
  const x = Math.max(box.x, outer.x);
  const y = Math.max(box.y, outer.y);
  return { x, y, width: Math.min(box.x + box.width, outer.x + outer.width) - x, height: Math.min(box.y + box.height, outer.y + outer.height) - y };
}

/** The work area right of the sidebar, with the view's title. */
const WORK_AREA = { x: 288, y: 40, width: VIEWPORT.width - 288, height: VIEWPORT.height - 40 };

/**
 * For a close-up of a few cards: the chat button, the overview map and the
 * pan hint float above the canvas and would show as cut-off pieces at the
 * picture's edges.
 */
const hideFloating = (page) =>
  page.addStyleTag({
    content: '[data-testid="ai-chat-bubble"], [data-testid="rf__minimap"], .flow-canvas-drag-hint { visibility: hidden !important; }',
  });

/** Opens the simulated player on the open flow. */
async function openPlayer(page) {
  await page.getByTestId('open-simulated-player').click();
  await page.getByTestId('simulated-player').waitFor();
}

const SHOTS = [
  {
    // The whole window: sidebar with the project tree, header, canvas.
    name: 'navigation-1',
    async take(page) {
      await settle(page);
    },
  },
  {
    // The demo's main chain, zoomed so the cards can be read.
    name: 'getting-started-3',
    async take(page) {
      await settle(page);
      await hideFloating(page);
      await zoomOnCard(page, 'trust', 185);
      const cards = ['pip', 'trust', 'tobin'];
      return { clip: within(unionOf(await Promise.all(cards.map((k) => boxOf(cardOf(page, k)))), 24), await boxOf(page.getByTestId('flow-canvas'))) };
    },
  },
  {
    // The card bar above the canvas.
    name: 'canvas-1',
    async take(page) {
      await settle(page);
      return { clip: await boxOf(page.locator('.flow-toolbar'), 6) };
    },
  },
  {
    // A connection released on empty canvas offers the card kinds.
    name: 'canvas-2',
    async take(page) {
      await settle(page);
      await hideFloating(page);
      await zoomOnCard(page, 'dawn', 160);
      // Dawn is the right-most card: pan it to the middle so the menu opens beside it, not over it.
      const canvas = await boxOf(page.getByTestId('flow-canvas'));
      const dawn = await boxOf(cardOf(page, 'dawn'));
      await page.mouse.move(canvas.x + canvas.width - 40, canvas.y + 40);
      await page.mouse.down({ button: 'middle' });
      await page.mouse.move(canvas.x + canvas.width - 40 - (dawn.x - canvas.x - canvas.width / 2 + 100), canvas.y + 40, { steps: 10 });
      await page.mouse.up({ button: 'middle' });
      await settle(page, 300);
      const from = await boxOf(cardOf(page, 'dawn').locator('.react-flow__handle-right'));
      await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
      await page.mouse.down();
      await page.mouse.move(from.x + 25, from.y + 5, { steps: 8 });
      await page.mouse.move(from.x + 50, from.y + 10, { steps: 8 });
      await page.mouse.up();
      const menu = page.getByTestId('create-card-menu');
      await menu.waitFor();
      await page.mouse.move(VIEWPORT.width - 5, VIEWPORT.height - 5);
      await settle(page, 300);
      return { clip: unionOf([await boxOf(menu), await boxOf(cardOf(page, 'dawn'))], 16) };
    },
  },
  {
    // A dialogue card on the canvas, close up.
    name: 'dialogue-1',
    async take(page) {
      await settle(page);
      await hideFloating(page);
      await zoomOnCard(page, 'pip', 250, { below: true });
      return { clip: await boxOf(cardOf(page, 'pip'), 40) };
    },
  },
  {
    // Inside the scene: its lines and the choice between them.
    name: 'dialogue-3',
    flowId: PIP_FLOW,
    async take(page) {
      await page.locator('.react-flow__controls-fitview').click();
      await hideFloating(page);
      // One step back, so the tools along the canvas's lower edge cover no card.
      const canvas = await boxOf(page.getByTestId('flow-canvas'));
      await page.mouse.move(canvas.x + canvas.width / 2, canvas.y + 30);
      await page.mouse.wheel(0, 60);
      await page.mouse.move(VIEWPORT.width - 5, VIEWPORT.height - 5);
      await settle(page);
      const cards = await page.locator('.react-flow__node').all();
      return { clip: within(unionOf(await Promise.all(cards.map((c) => boxOf(c))), 20), canvas) };
    },
  },
  {
    // The Character template: its list beside its fields.
    name: 'entities-1',
    async take(page) {
      await setView(page, 'entities');
      await page.locator('.qm-entity-template-choose').filter({ hasText: 'Character' }).click();
      await settle(page);
      const fields = page.locator('section').filter({ has: page.getByRole('button', { name: 'Add field' }) }).last();
      return { clip: unionOf([await boxOf(page.locator('.qm-entity-templates')), await boxOf(fields)], 8) };
    },
  },
  {
    // A character template with one of its entities open.
    name: 'entities-2',
    async take(page) {
      await setView(page, 'entities');
      await page.locator('.qm-entity-template-choose').filter({ hasText: 'Character' }).click();
      await page.locator('[data-entity-choose]').filter({ hasText: 'Mara' }).click();
      const instances = page.locator('[data-entity-instances]');
      await instances.evaluate((el) => el.scrollIntoView({ block: 'start' }));
      await settle(page);
      return { clip: within(await boxOf(instances, 8), WORK_AREA) };
    },
  },
  {
    name: 'variables-1',
    async take(page) {
      await setView(page, 'variables');
      await settle(page);
      // Down to the last variable's row; the empty rest of the table says nothing.
      const last = await boxOf(page.getByRole('textbox').and(page.locator('[value="brass_key"]')));
      return { clip: { ...WORK_AREA, height: Math.ceil(last.y + last.height + 70 - WORK_AREA.y) } };
    },
  },
  {
    name: 'sketches-1',
    async take(page) {
      await setView(page, 'sketches');
      await page.locator('.qm-sketches-page').waitFor();
      await drawIslandSketch(page);
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await settle(page);
      return { clip: WORK_AREA };
    },
  },
  {
    name: 'simulated-player-1',
    async take(page) {
      await openPlayer(page);
      await page.getByTestId('simulation-issues').scrollIntoViewIfNeeded();
      await settle(page);
      return { clip: await boxOf(page.locator('[role="dialog"]').filter({ has: page.getByTestId('simulated-player') }).first()) };
    },
  },
  {
    name: 'simulated-player-2',
    async take(page) {
      await openPlayer(page);
      await page.getByRole('tab', { name: 'Interactive run' }).click();
      for (let i = 0; i < 2; i += 1) {
        await page.getByTestId('run-options').getByRole('button').first().click();
        await page.waitForTimeout(200);
      }
      await settle(page);
      return { clip: await boxOf(page.locator('[role="dialog"]').filter({ has: page.getByTestId('simulated-player') }).first()) };
    },
  },
  {
    // The story board's outline with every level open.
    name: 'navigation-2',
    async take(page) {
      await setView(page, 'story');
      for (let i = 0; i < 10; i += 1) {
        const closed = page.locator('button[aria-expanded="false"]');
        if ((await closed.count()) === 0) break;
        await closed.first().click();
      }
      await settle(page);
      return { clip: WORK_AREA };
    },
  },
  {
    name: 'settings-1',
    async take(page) {
      await setView(page, 'settings');
      await settle(page);
      return { clip: WORK_AREA };
    },
  },
  {
    name: 'ai-features-1',
    async take(page) {
      await setView(page, 'settings');
      await page.getByRole('button', { name: 'AI', exact: true }).click();
      await settle(page);
      return { clip: WORK_AREA };
    },
  },
];

async function takeOne(shot, url) {
  const profile = await mkdtemp(path.join(tmpdir(), 'qm-shots-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: VIEWPORT,
    deviceScaleFactor: 1,
  });
  context.setDefaultTimeout(15_000);
  context.setDefaultNavigationTimeout(30_000);
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await openDemo(page, url, { flowId: shot.flowId ?? MAIN });
    const options = (await shot.take(page)) ?? {};
    if (errors.length) throw new Error(`page errors: ${errors.map((e) => e.message).join('; ')}`);
    const file = path.join(imagesDir, `${shot.name}.png`);
    await page.screenshot({ path: file, ...options });
    console.log(`wrote docs/manual/images/${shot.name}.png`);
  } finally {
    await context.close().catch(() => {});
    await rm(profile, { recursive: true, force: true });
  }
}

const filters = process.argv.slice(2);
const chosen = SHOTS.filter((s) => filters.length === 0 || filters.some((f) => s.name.includes(f)));
if (chosen.length === 0) {
  console.error(`no picture matches ${filters.join(', ')}`);
  process.exit(1);
}
await mkdir(imagesDir, { recursive: true });
const root = process.env.QM_TEST_DIST ? path.resolve(process.env.QM_TEST_DIST) : await testBuild();
const server = await serve(root);
let failed = 0;
try {
  for (const shot of chosen) {
    try {
      await takeOne(shot, server.url);
    } catch (e) {
      failed += 1;
      console.error(`${shot.name}: ${e.stack ?? e}`);
    }
  }
} finally {
  await server.close();
}
process.exit(failed ? 1 : 0);
