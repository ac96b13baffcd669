// Canvas benchmark in browser mode: a flow of 1,000 cards and 1,200
// connections. Prints the time to open the flow and the median and
// 95th-percentile frame times while panning and zooming for a few seconds
// (goal: median at most 16.7 ms, that is 60 frames per second).
//
//   node bench/canvasPanZoom.bench.mjs [--sharp] [--seconds=4]
import { waitForTestHook, withBrowser } from '../e2e/harness.mjs';

const sharp = process.argv.includes('--sharp');
const still = process.argv.includes('--static');
const cardCount = Number((process.argv.find((a) => a.startsWith('--cards=')) ?? '--cards=1000').split('=')[1]);
const edgeCount = Math.round(cardCount * 1.2);
const seconds = Number((process.argv.find((a) => a.startsWith('--seconds=')) ?? '--seconds=4').split('=')[1]);

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];

await withBrowser(
  async ({ page, url, errors }) => {
    await page.goto(url);
    await waitForTestHook(page);
    await page.evaluate(async ({ sharp, still }) => {
      const { projectStore, settingsStore } = window.__qmTest;
      await projectStore.getState().createProject('Benchmark');
      settingsStore.getState().updateFlowSettings({ sharpFlowEdges: sharp, edgeDirectionAnimation: !still });
    }, { sharp, still });
    await page.locator('[data-testid="flow-canvas"] .react-flow__pane').waitFor();

    // A flow of 1,000 cards on a 40-column grid with 1,200 connections, put in place as an inner flow.
    const openMs = await page.evaluate(async ({ cardCount, edgeCount }) => {
      const { projectStore } = window.__qmTest;
      const s = projectStore.getState();
      const root = s.currentFlowId;
      const kinds = ['flow', 'hub', 'clue', 'task', 'instruction'];
      const nodes = [];
      for (let i = 0; i < cardCount; i++) {
        nodes.push({ id: `node_${i}`, kind: kinds[i % kinds.length], position: { x: (i % 40) * 320, y: Math.floor(i / 40) * 220 }, data: { label: `Card ${i}`, content: i % 3 === 0 ? 'Some text' : '' } });
      }
      const edges = [];
      for (let i = 0; i < cardCount - 1 && edges.length < edgeCount; i++) {
        if (i % 40 !== 39) edges.push({ id: `edge_r${i}`, source: `node_${i}`, target: `node_${i + 1}`, sourceHandle: 'right', targetHandle: 'left' });
      }
      for (let i = 0; edges.length < edgeCount && i + 40 < cardCount; i += 4) edges.push({ id: `edge_d${i}`, source: `node_${i}`, target: `node_${i + 40}`, sourceHandle: 'bottom', targetHandle: 'top' });
      const big = { id: 'flow_bench', name: 'Bench', parentFlowId: root, nodes, edges };
      const project = s.currentProject;
      projectStore.setState({ currentProject: { ...project, data: { ...project.data, flows: { ...project.data.flows, flow_bench: big } } } });
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const t0 = performance.now();
      projectStore.getState().setCurrentFlow('flow_bench');
      for (;;) {
        await frame();
        if (document.querySelectorAll('.react-flow__node').length === cardCount && document.querySelectorAll('.react-flow__edge').length >= edges.length) break;
        if (performance.now() - t0 > 30000) throw new Error(`the flow did not open: ${document.querySelectorAll(".react-flow__node").length} cards, ${document.querySelectorAll(".react-flow__edge").length} connections`);
      }
      await frame();
      await frame();
      return performance.now() - t0;
    }, { cardCount, edgeCount });

    await page.evaluate(() => {
      window.__frames = [];
      let last = performance.now();
      const tick = (now) => {
        window.__frames.push(now - last);
        last = now;
        if (window.__recording) requestAnimationFrame(tick);
      };
      window.__recording = true;
      requestAnimationFrame(tick);
    });
    const pane = await page.locator('[data-testid="flow-canvas"]').boundingBox();
    const cx = pane.x + pane.width / 2;
    const cy = pane.y + pane.height / 2;
    const end = Date.now() + seconds * 1000;
    let round = 0;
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
    const frames = await page.evaluate(() => {
      window.__recording = false;
      return window.__frames.slice(1);
    });
    const sorted = [...frames].sort((a, b) => a - b);
    const median = percentile(sorted, 0.5);
    const p95 = percentile(sorted, 0.95);
    console.log(`canvas benchmark (${sharp ? 'routed' : 'curved'}, ${still ? 'static' : 'animated'} connections): ${cardCount} cards, ${edgeCount} connections`);
    console.log(`  open flow:            ${openMs.toFixed(0)} ms`);
    console.log(`  frames:               ${frames.length} in ${seconds} s of panning and zooming`);
    console.log(`  median frame time:    ${median.toFixed(1)} ms (goal <= 16.7 ms: ${median <= 16.7 ? 'met' : 'missed'})`);
    console.log(`  95th percentile:      ${p95.toFixed(1)} ms`);
    if (errors.length) console.log(`  page errors: ${errors.map(String).join('; ')}`);
  },
  { timeoutMs: 600_000 },
);
