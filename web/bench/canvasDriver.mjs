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
  // Entered through a flow card of the open flow, as a writer's nested flow is, so the project tree lists its cards.
  const parent = project.data.flows[s.currentFlowId];
  const door = { id: 'node_bench_door', kind: 'flow', position: { x: 0, y: -400 }, data: { label: 'Bench', childFlowId: 'flow_bench' } };
  const flows = { ...project.data.flows, [parent.id]: { ...parent, nodes: [...parent.nodes, door] }, flow_bench: big };
  projectStore.setState({ currentProject: { ...project, data: { ...project.data, flows } } });
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  // Full cards, and the boxes a large flow's overview draws.
  const drawnCards = () => document.querySelectorAll('.react-flow__node').length + Number(document.querySelector('[data-testid="flow-overview"]')?.getAttribute('data-cards') ?? 0);
  const startTransform = document.querySelector('.react-flow__viewport')?.style.transform ?? '';
  const t0 = performance.now();
  projectStore.getState().setCurrentFlow('flow_bench');
  let lastTransform = '';
  let still = 0;
  for (;;) {
    await frame();
    const nodes = drawnCards();
    const hidden = [...document.querySelectorAll('.react-flow__node')].some((n) => n.style.visibility === 'hidden');
    const transform = document.querySelector('.react-flow__viewport')?.style.transform ?? '';
    // A large flow seen whole draws its connections as the overview's one path.
    const edges = document.querySelectorAll('.react-flow__edge').length + (document.querySelector('path.flow-overview-edges')?.getAttribute('d') ? 1 : 0);
    // Done once the view has been fitted to the flow and nothing moves or waits for a measurement.
    still = nodes > 0 && edges > 0 && !hidden && transform !== startTransform && transform === lastTransform ? still + 1 : 0;
    lastTransform = transform;
    if (still >= 3) break;
    if (performance.now() - t0 > 120000) throw new Error(`the flow did not open: ${nodes} cards, ${edges} connections`);
  }
  const heap = performance.memory ? performance.memory.usedJSHeapSize : 0;
  return { openMs: performance.now() - t0, drawnCards: drawnCards(), heapMb: heap / 1048576 };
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
  // A press on a card would move the card: start from an empty point near the middle.
  const { cx, cy } = await page.evaluate(({ x, y, width, height }) => {
    const empty = (px, py) => {
      const el = document.elementFromPoint(px, py);
      return !!el && !el.closest('.react-flow__node, .card, .react-flow__edge, .react-flow__panel, .flow-canvas-bottom, .react-flow__minimap');
    };
    for (let r = 0; r < Math.min(width, height) / 2; r += 2) {
      for (let a = 0; a < 16; a++) {
        const px = x + width / 2 + r * Math.cos((a * Math.PI) / 8);
        const py = y + height / 2 + r * Math.sin((a * Math.PI) / 8);
        if (empty(px, py)) return { cx: px, cy: py };
      }
    }
    return { cx: x + width / 2, cy: y + height / 2 };
  }, pane);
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

/** In the page: the card the drag benchmark moves (in the middle of the flow, off the grid's edges). */
export function dragCardId() {
  const { nodes } = window.__benchFlow;
  return nodes[Math.floor(nodes.length / 2) + 20].id;
}

/** Brings the drag card to the view at the focus zoom; returns its id and the view. */
export async function focusDragCard(page) {
  // A move started within the wheel gesture's idle time (150 ms) after the last wheel step is cut short by the zoom library.
  await page.waitForTimeout(300);
  const id = await page.evaluate(() => {
    const { nodes } = window.__benchFlow;
    const card = nodes[Math.floor(nodes.length / 2) + 20];
    window.__qmTest.uiStore.getState().setFocusFlowNodeId(card.id);
    return card.id;
  });
  await page.waitForFunction(() => window.__qmTest.uiStore.getState().focusFlowNodeId === null, null, { timeout: 20000 });
  await page.waitForTimeout(400);
  const viewport = await page.evaluate(() => {
    const m = /translate\(([-\d.e]+)px, ?([-\d.e]+)px\) scale\(([-\d.e]+)\)/.exec(document.querySelector('.react-flow__viewport').style.transform);
    return { x: Number(m[1]), y: Number(m[2]), zoom: Number(m[3]) };
  });
  return { id, viewport };
}

/** Drags what the selector names with the left button across the canvas and back; returns the frame times. */
export async function dragBy(page, selector) {
  const b = await page.locator(selector).boundingBox();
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

/** Focuses the middle card and drags it by its header. */
export async function dragOneCard(page) {
  const { id } = await focusDragCard(page);
  return dragBy(page, `.react-flow__node[data-id="${id}"] .flow-node-card-header`);
}

/**
 * In the page: the floor. The same grid as plain boxes with their labels and
 * the same number of SVG connection paths, in one layer moved by a CSS
 * transform: middle-button drag pans, the wheel zooms, a left-button drag
 * on a box moves it and redraws its paths.
 */
export function mountFloor({ viewport }) {
  const { nodes, edges } = window.__benchFlow;
  const t0 = performance.now();
  const W = 240;
  const H = 100;
  const root = document.createElement('div');
  root.id = 'floor';
  root.style.cssText = 'position:fixed;inset:0;overflow:hidden;background:#fff;font:13px sans-serif';
  const layer = document.createElement('div');
  layer.style.cssText = 'position:absolute;left:0;top:0;transform-origin:0 0';
  const svgNs = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(svgNs, 'svg');
  svg.setAttribute('style', 'position:absolute;left:0;top:0;overflow:visible');
  svg.setAttribute('width', '1');
  svg.setAttribute('height', '1');
  const pos = new Map(nodes.map((n) => [n.id, { ...n.position }]));
  const pathsOf = new Map();
  const d = (e) => {
    const s = pos.get(e.source);
    const t = pos.get(e.target);
    const right = e.sourceHandle === 'right';
    const sx = right ? s.x + W : s.x + W / 2;
    const sy = right ? s.y + H / 2 : s.y + H;
    const tx = right ? t.x : t.x + W / 2;
    const ty = right ? t.y + H / 2 : t.y;
    return right ? `M ${sx},${sy} C ${sx + 50},${sy} ${tx - 50},${ty} ${tx},${ty}` : `M ${sx},${sy} C ${sx},${sy + 50} ${tx},${ty - 50} ${tx},${ty}`;
  };
  for (const e of edges) {
    const p = document.createElementNS(svgNs, 'path');
    p.setAttribute('d', d(e));
    p.setAttribute('fill', 'none');
    p.setAttribute('stroke', '#94a3b8');
    p.setAttribute('stroke-width', '2.5');
    svg.appendChild(p);
    for (const id of [e.source, e.target]) {
      if (!pathsOf.has(id)) pathsOf.set(id, []);
      pathsOf.get(id).push([p, e]);
    }
  }
  layer.appendChild(svg);
  const boxes = new Map();
  for (const n of nodes) {
    const el = document.createElement('div');
    el.className = 'card';
    el.dataset.id = n.id;
    el.style.cssText = `position:absolute;left:${n.position.x}px;top:${n.position.y}px;width:${W}px;height:${H}px;box-sizing:border-box;border:1px solid #ccc;border-radius:10px;background:#fff;padding:8px`;
    el.textContent = n.data.label;
    layer.appendChild(el);
    boxes.set(n.id, el);
  }
  root.appendChild(layer);
  document.body.appendChild(root);
  let vp = { ...viewport };
  const apply = () => (layer.style.transform = `translate(${vp.x}px, ${vp.y}px) scale(${vp.zoom})`);
  apply();
  window.__floorView = (v) => {
    vp = { ...v };
    apply();
  };
  root.addEventListener('pointerdown', (e) => {
    const card = e.target.closest('.card');
    const panning = e.button === 1;
    if (!panning && !(e.button === 0 && card)) return;
    e.preventDefault();
    let lx = e.clientX;
    let ly = e.clientY;
    const move = (ev) => {
      const dx = ev.clientX - lx;
      const dy = ev.clientY - ly;
      lx = ev.clientX;
      ly = ev.clientY;
      if (panning) {
        vp.x += dx;
        vp.y += dy;
        apply();
        return;
      }
      const p = pos.get(card.dataset.id);
      p.x += dx / vp.zoom;
      p.y += dy / vp.zoom;
      card.style.left = `${p.x}px`;
      card.style.top = `${p.y}px`;
      for (const [path, edge] of pathsOf.get(card.dataset.id) ?? []) path.setAttribute('d', d(edge));
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  });
  root.addEventListener('wheel', (e) => {
    e.preventDefault();
    const k = Math.exp(-e.deltaY / 600);
    const zoom = Math.min(2, Math.max(0.06, vp.zoom * k));
    vp.x = e.clientX - ((e.clientX - vp.x) * zoom) / vp.zoom;
    vp.y = e.clientY - ((e.clientY - vp.y) * zoom) / vp.zoom;
    vp.zoom = zoom;
    apply();
  }, { passive: false });
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0))));
}
