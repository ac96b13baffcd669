// Asset library benchmark in browser mode: a project of many small pictures,
// most in one folder. Opens that folder and scrolls its grid to the end;
// prints the time until the visible tiles show their pictures, the median and
// 95th-percentile frame times while scrolling and the JS heap, each beside a
// floor measured in the same run: a plain page of the same pictures as <img>
// tiles in a CSS grid.
//
//   node bench/assetGrid.bench.mjs [--pictures=1000]
import { waitForTestHook, withBrowser } from '../e2e/harness.mjs';

const pictures = Number((process.argv.find((a) => a.startsWith('--pictures=')) ?? '--pictures=1000').split('=')[1]);
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];

/** Runs in the page: scrolls `scroller` to its end and measures frames; then the heap. */
async function scrollAndMeasure(selector) {
  const scroller = document.querySelector(selector);
  const frames = [];
  let last = performance.now();
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  while (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 2) {
    scroller.scrollTop += 120;
    await frame();
    const now = performance.now();
    frames.push(now - last);
    last = now;
  }
  frames.sort((a, b) => a - b);
  const heap = performance.memory ? performance.memory.usedJSHeapSize / 1e6 : NaN;
  return { frames, heap };
}

/** Runs in the page: waits until every visible <img> under `selector` has loaded. */
async function visibleLoaded({ selector, t0 }) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  for (;;) {
    await frame();
    const root = document.querySelector(selector);
    if (!root) continue;
    const box = root.getBoundingClientRect();
    const imgs = [...root.querySelectorAll('img')].filter((img) => {
      const r = img.getBoundingClientRect();
      return r.bottom > box.top && r.top < box.bottom;
    });
    if (imgs.length > 0 && imgs.every((img) => img.complete && img.naturalWidth > 0)) return performance.now() - t0;
    if (performance.now() - t0 > 60000) throw new Error('pictures did not show');
  }
}

await withBrowser(
  async ({ page, url }) => {
    await page.goto(url);
    await waitForTestHook(page);
    await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Pictures'));
    // Tiny distinct PNGs as data: addresses (the browser storage's form), 95 % in one folder.
    await page.evaluate(async (count) => {
      const { projectStore } = window.__qmTest;
      const project = projectStore.getState().currentProject;
      const general = project.data.assetFolders[0].id;
      const other = { id: 'folder_other', name: 'Other', parentId: null };
      const canvas = document.createElement('canvas');
      canvas.width = 8;
      canvas.height = 8;
      const ctx = canvas.getContext('2d');
      const assets = [];
      for (let i = 0; i < count; i++) {
        ctx.fillStyle = `hsl(${(i * 37) % 360} 70% 50%)`;
        ctx.fillRect(0, 0, 8, 8);
        assets.push({ id: `asset_${i}`, folderId: i % 20 === 0 ? other.id : general, name: `Picture ${String(i).padStart(5, '0')}`, kind: 'image', mimeType: 'image/png', filePath: '', createdAt: '', dataUrl: canvas.toDataURL('image/png') });
      }
      window.__benchUrls = assets.filter((a) => a.folderId === general).map((a) => a.dataUrl);
      projectStore.setState({ currentProject: { ...project, data: { ...project.data, assetFolders: [...project.data.assetFolders, other], assets } } });
    }, pictures);

    const libraryMs = await page.evaluate(() => {
      const t0 = performance.now();
      window.__qmTest.uiStore.getState().setActiveView('assets');
      return t0;
    });
    const shownMs = await page.evaluate(visibleLoaded, { selector: '.qm-asset-grid-scroll', t0: libraryMs });
    const library = await page.evaluate(scrollAndMeasure, '.qm-asset-grid-scroll');

    // The floor: the same pictures as plain <img> tiles in a CSS grid of the same size.
    const floorStart = await page.evaluate(() => {
      const host = document.createElement('div');
      host.id = 'bench-floor';
      host.style.cssText = 'position:fixed;inset:0;z-index:9999;background:#111;overflow-y:auto;padding:12px';
      const grid = document.createElement('div');
      grid.style.cssText = 'display:grid;grid-template-columns:repeat(auto-fill,minmax(88px,1fr));gap:8px';
      const t0 = performance.now();
      for (const url of window.__benchUrls) {
        const img = document.createElement('img');
        img.src = url;
        img.style.cssText = 'width:100%;aspect-ratio:1;object-fit:cover';
        grid.appendChild(img);
      }
      host.appendChild(grid);
      document.body.appendChild(host);
      return t0;
    });
    const floorShownMs = await page.evaluate(visibleLoaded, { selector: '#bench-floor', t0: floorStart });
    const floor = await page.evaluate(scrollAndMeasure, '#bench-floor');

    const line = (name, shown, run) =>
      `${name}: pictures shown ${shown.toFixed(0)} ms, frame median ${percentile(run.frames, 0.5).toFixed(1)} ms, ` +
      `p95 ${percentile(run.frames, 0.95).toFixed(1)} ms, heap ${run.heap.toFixed(1)} MB`;
    console.log(`${pictures} pictures (${Math.round(pictures * 0.95)} in the shown folder)`);
    console.log(line('library', shownMs, library));
    console.log(line('floor  ', floorShownMs, floor));
    console.log(
      `ratios: shown ${(shownMs / floorShownMs).toFixed(2)}, median frame ${(percentile(library.frames, 0.5) / percentile(floor.frames, 0.5)).toFixed(2)}, ` +
        `p95 frame ${(percentile(library.frames, 0.95) / percentile(floor.frames, 0.95)).toFixed(2)}, heap ${(library.heap / floor.heap).toFixed(2)}`,
    );
  },
  { timeoutMs: 300_000 },
);
