// What the canvas benchmark and profile do in the page: a new project, a
// generated grid flow (40 columns, 1.2 connections per card), opening it,
// panning and zooming, and dragging one card by its header.

export async function openProject(page, url, { sharp = false } = {}) {
  await page.goto(url);
  await page.waitForFunction(() => !!window.__qmTest);
  await page.evaluate(async ({ sharp }) => {
    const { projectStore, settingsStore } = window.__qmTest;
    await projectStore.getState().createProject('Benchmark');
    settingsStore.getState().updateFlowSettings({ sharpFlowEdges: sharp, edgeDirectionAnimation: false });
  }, { sharp });
  await page.locator('[data-testid="flow-canvas"] .react-flow__pane').waitFor();
}

/** In the page: the grid flow's cards and connections, kept in window.__benchFlow. */
export function buildGridFlow({ cardCount, edgeCount }) {
  const kinds = ['flow', 'hub', 'clue', 'task', 'instruction'];
  const nodes = [];
  for (let i = 0; i < cardCount; i++) {
    nodes.push({
      id: `node_${i}`,
      kind: kinds[i % kinds.length],
      position: { x: (i % 40) * 320, y: Math.floor(i / 40) * 220 },
      data: { label: `Card ${i}`, content: i % 3 === 0 ? 'Some text' : '' },
    });
  }
  const edges = [];
  for (let i = 0; i < cardCount - 1 && edges.length < edgeCount; i++) {
    if (i % 40 !== 39) edges.push({ id: `edge_r${i}`, source: `node_${i}`, target: `node_${i + 1}`, sourceHandle: 'right', targetHandle: 'left' });
  }
  for (let i = 0; edges.length < edgeCount && i + 40 < cardCount; i += 4) {
    edges.push({ id: `edge_d${i}`, source: `node_${i}`, target: `node_${i + 40}`, sourceHandle: 'bottom', targetHandle: 'top' });
  }
  window.__benchFlow = { nodes, edges };
  return { cards: nodes.length, connections: edges.length };
}

/**
 * In the page: puts the grid flow in as an inner flow and opens it. Open is
 * done when the cards in view are drawn and measured and the view has settled.
 */
export async function installGridFlow() {
  const { projectStore } = window.__qmTest;
  const s = projectStore.getState();
  const big = { id: 'flow_bench', name: 'Bench', parentFlowId: s.currentFlowId, ...window.__benchFlow };
  const project = s.currentProject;
  projectStore.setState({ currentProject: { ...project, data: { ...project.data, flows: { ...project.data.flows, flow_bench: big } } } });
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const t0 = performance.now();
  projectStore.getState().setCurrentFlow('flow_bench');
  let lastTransform = '';
  let still = 0;
  for (;;) {
    await frame();
    const nodes = document.querySelectorAll('.react-flow__node');
    const hidden = [...nodes].some((n) => n.style.visibility === 'hidden');
    const transform = document.querySelector('.react-flow__viewport')?.style.transform ?? '';
    const edges = document.querySelectorAll('.react-flow__edge').length;
    still = nodes.length > 0 && edges > 0 && !hidden && transform === lastTransform ? still + 1 : 0;
    lastTransform = transform;
    if (still >= 2) break;
    if (performance.now() - t0 > 120000) throw new Error(`the flow did not open: ${nodes.length} cards, ${edges} connections`);
  }
  const heap = performance.memory ? performance.memory.usedJSHeapSize : 0;
  return { openMs: performance.now() - t0, drawnCards: document.querySelectorAll('.react-flow__node').length, heapMb: heap / 1048576 };
}

/** In the page: starts recording frame times. */
export function startFrames() {
  window.__frames = [];
  let last = performance.now();
  const tick = (now) => {
    window.__frames.push(now - last);
    last = now;
    if (window.__recording) requestAnimationFrame(tick);
  };
  window.__recording = true;
  requestAnimationFrame(tick);
}

export function stopFrames() {
  window.__recording = false;
  return window.__frames.slice(1);
}

/** Pans with the middle button and zooms with the wheel for a few seconds. */
export async function panAndZoom(page, seconds, selector = '[data-testid="flow-canvas"]') {
  const pane = await page.locator(selector).boundingBox();
  const cx = pane.x + pane.width / 2;
  const cy = pane.y + pane.height / 2;
  const end = Date.now() + seconds * 1000;
  let round = 0;
  await page.evaluate(startFrames);
  while (Date.now() < end) {
    await page.mouse.move(cx, cy);
    if (round % 2 === 0) {
      await page.mouse.down({ button: 'middle' });
      await page.mouse.move(cx + 150, cy + 60, { steps: 20 });
      await page.mouse.move(cx - 150, cy - 60, { steps: 40 });
      await page.mouse.up({ button: 'middle' });
    } else {
      for (let i = 0; i < 10; i++) await page.mouse.wheel(0, i < 5 ? -120 : 120);
    }
    round++;
  }
  return page.evaluate(stopFrames);
}

/**
 * Brings a card in the middle of the flow to the view at zoom 1 and drags it
 * by its header with the left button across the canvas and back.
 */
export async function dragOneCard(page, { cardSelector, surface = '.flow-node-card-header' } = {}) {
  const id = await page.evaluate(() => {
    const { nodes } = window.__benchFlow;
    const mid = nodes[Math.floor(nodes.length / 2) + 20];
    window.__qmTest.uiStore.getState().setFocusFlowNodeId(mid.id);
    return mid.id;
  });
  if (!cardSelector) {
    await page.waitForFunction(() => window.__qmTest.uiStore.getState().focusFlowNodeId === null, null, { timeout: 20000 });
  }
  await page.waitForTimeout(400);
  const handle = page.locator(cardSelector ?? `.react-flow__node[data-id="${id}"] ${surface}`);
  const b = await handle.boundingBox();
  const x = b.x + Math.min(60, b.width / 2);
  const y = b.y + b.height / 2;
  await page.mouse.move(x, y);
  await page.evaluate(startFrames);
  await page.mouse.down();
  await page.mouse.move(x + 300, y + 120, { steps: 40 });
  await page.mouse.move(x - 300, y - 120, { steps: 80 });
  await page.mouse.move(x, y, { steps: 40 });
  await page.mouse.up();
  return page.evaluate(stopFrames);
}
