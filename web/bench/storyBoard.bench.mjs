// Story board benchmark in browser mode: boards of 1,000 and 5,000 story
// cards (acts, chapters and scenes, a free connection per three cards).
// For the corkboard and for the timeline (the same cards dated, in five
// threads): the time to open the view, then median and 95th-percentile frame
// times and the JS heap while panning and zooming, each beside a floor
// measured in the same run: a plain page mounting the same boxes and lines,
// panned by a CSS transform. Also the time of "Arrange hierarchy".
//
//   node bench/storyBoard.bench.mjs [--cards=1000,5000] [--seconds=3]
import { waitForTestHook, withBrowser } from '../e2e/harness.mjs';
import { seedBoard } from './storyBoard.seed.mjs';

const sizes = (process.argv.find((a) => a.startsWith('--cards=')) ?? '--cards=1000,5000').split('=')[1].split(',').map(Number);
const seconds = Number((process.argv.find((a) => a.startsWith('--seconds=')) ?? '--seconds=3').split('=')[1]);
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];

async function recordFrames(page, move) {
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
  const end = Date.now() + seconds * 1000;
  for (let round = 0; Date.now() < end; round++) await move(round);
  const frames = await page.evaluate(() => {
    window.__recording = false;
    return window.__frames.slice(1);
  });
  const heap = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  const sorted = [...frames].sort((a, b) => a - b);
  return { median: percentile(sorted, 0.5), p95: percentile(sorted, 0.95), heapMb: heap / 1048576 };
}

async function panAndZoom(page, box) {
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  return async (round) => {
    await page.mouse.move(cx, cy);
    if (round % 2 === 0) {
      await page.mouse.down({ button: 'middle' });
      await page.mouse.move(cx + 150, cy + 60, { steps: 20 });
      await page.mouse.move(cx - 150, cy - 60, { steps: 40 });
      await page.mouse.up({ button: 'middle' });
    } else {
      for (let i = 0; i < 10; i++) await page.mouse.wheel(0, i < 5 ? -120 : 120);
    }
  };
}

/** The floor: the same number of plain boxes and lines, panned by a CSS transform. */
async function floor(context, count) {
  const page = await context.newPage();
  await page.setContent('<div id="vp" style="position:absolute;inset:0;overflow:hidden"><div id="world" style="position:absolute;transform-origin:0 0"></div></div>');
  const openMs = await page.evaluate(async (count) => {
    const t0 = performance.now();
    const world = document.getElementById('world');
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('width', '20000');
    svg.setAttribute('height', '40000');
    svg.style.position = 'absolute';
    world.appendChild(svg);
    for (let i = 0; i < count; i++) {
      const d = document.createElement('div');
      d.style.cssText = `position:absolute;left:${(i % 40) * 320}px;top:${Math.floor(i / 40) * 220}px;width:300px;height:120px;border:1px solid #3b82f6;border-radius:10px;background:#111;color:#eee;padding:12px;box-sizing:border-box`;
      d.innerHTML = `<small>SCENE</small><br><b>Card ${i}</b>`;
      world.appendChild(d);
      if (i % 3 === 0 && i + 1 < count) {
        const line = document.createElementNS('http://www.w3.org/2000/svg', 'path');
        const x = (i % 40) * 320 + 300;
        const y = Math.floor(i / 40) * 220 + 60;
        line.setAttribute('d', `M${x},${y} C${x + 10},${y} ${x + 10},${y} ${x + 20},${y}`);
        line.setAttribute('stroke', '#888');
        svg.appendChild(line);
      }
    }
    let x = 0, y = 0, z = 0.3;
    world.style.transform = `translate(${x}px,${y}px) scale(${z})`;
    window.__pan = (dx, dy, dz) => {
      x += dx; y += dy; z = Math.max(0.05, z * dz);
      world.style.transform = `translate(${x}px,${y}px) scale(${z})`;
    };
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return performance.now() - t0;
  }, count);
  const stats = await recordFrames(page, async (round) => {
    for (let i = 0; i < 20; i++) await page.evaluate(([r, i]) => window.__pan(r % 2 ? 8 : -8, i % 2 ? 4 : -4, i < 10 ? 1.02 : 0.98), [round, i]);
  });
  await page.close();
  return { openMs, ...stats };
}

async function openView(page, view, selector, count) {
  return page.evaluate(async ({ view, selector, count }) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const t0 = performance.now();
    [...document.querySelectorAll('.qm-story-switcher button')].find((b) => b.textContent === view).click();
    for (;;) {
      await frame();
      if (document.querySelectorAll(selector).length >= count) break;
      if (performance.now() - t0 > 120000) throw new Error(`${view} did not open`);
    }
    await frame();
    return performance.now() - t0;
  }, { view, selector, count });
}

for (const count of sizes) {
  await withBrowser(
    async ({ page, context, url }) => {
      // A board of thousands of cards keeps the page busy past the usual step timeout.
      page.setDefaultTimeout(600_000);
      await page.goto(url);
      await waitForTestHook(page);
      await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Benchmark'));
      await page.locator('[data-testid="flow-canvas"]').waitFor();
      await page.evaluate(seedBoard, { count, dated: true });
      await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('story'));
      await page.locator('[data-testid="story-page"]').waitFor();
      const base = await floor(context, count);

      const corkOpen = await openView(page, 'Corkboard', '.qm-story-node', 1);
      const corkBox = await page.locator('[data-testid="story-corkboard"]').boundingBox();
      const cork = await recordFrames(page, await panAndZoom(page, corkBox));
      const arrangeMs = await page.evaluate(async () => {
        const t0 = performance.now();
        document.querySelector('[aria-label="Arrange hierarchy"]').click();
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return performance.now() - t0;
      });

      const timeOpen = await openView(page, 'Timeline', '.qm-timeline-event', 1);
      const timeBox = await page.locator('[data-testid="story-timeline"]').boundingBox();
      const time = await recordFrames(page, await panAndZoom(page, timeBox));

      const row = (name, r, open) =>
        `  ${name.padEnd(10)} open ${open.toFixed(0).padStart(6)} ms (${(open / base.openMs).toFixed(1)}x floor)  median ${r.median.toFixed(1)} ms (${(r.median / base.median).toFixed(2)}x)  p95 ${r.p95.toFixed(1)} ms (${(r.p95 / base.p95).toFixed(2)}x)  heap ${r.heapMb.toFixed(0)} MB (${(r.heapMb / Math.max(1, base.heapMb)).toFixed(1)}x)`;
      console.log(`story board benchmark: ${count} cards, ${Math.ceil((count - 1) / 3)} connections, 5 threads`);
      console.log(`  floor      open ${base.openMs.toFixed(0).padStart(6)} ms  median ${base.median.toFixed(1)} ms  p95 ${base.p95.toFixed(1)} ms  heap ${base.heapMb.toFixed(0)} MB`);
      console.log(row('corkboard', cork, corkOpen));
      console.log(row('timeline', time, timeOpen));
      console.log(`  arrange hierarchy: ${arrangeMs.toFixed(0)} ms`);
    },
    { timeoutMs: 900_000 },
  );
}
