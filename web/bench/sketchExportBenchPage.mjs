// The sketch export benchmark's shared halves. In Node: the bench sketch (the
// 5,000 elements of the canvas benchmark plus 500 stamps of one own symbol of
// 60 paths and 20 pictures), the pictures as PNG bytes, and the floor's
// precomputed element texts. In the page (sent as source text after
// `installFrameTiming` of ./frameTiming.mjs): the export through its buttons, the floors, and frame times
// while panning and drawing, alone and while an export runs.
import zlib from 'node:zlib';
import { createServer } from 'vite';
import { benchSketch } from './sketchBenchPage.mjs';

/** A one-colour PNG, size × size. */
export function solidPng(size, [r, g, b]) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([Buffer.from(type, 'latin1'), data])) >>> 0, 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const row = Buffer.alloc(1 + size * 3);
  for (let x = 0; x < size; x += 1) row.set([r, g, b], 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: size }, () => row));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

/** An own symbol of 60 closed outlines in a 24-unit box. */
export function benchSymbol() {
  const paths = [];
  for (let i = 0; i < 60; i += 1) {
    const x = (i % 10) * 2.2 + 1;
    const y = Math.floor(i / 10) * 3.6 + 1;
    paths.push(`M${x} ${y}L${x + 1.6} ${y + 0.4}L${x + 1.2} ${y + 2.8}C${x + 0.6} ${y + 3.2} ${x} ${y + 2.4} ${x} ${y + 1.8}Z`);
  }
  return { viewBox: [0, 0, 24, 24], paths };
}

/**
 * The bench sketch with asset ids to be filled in by the page: 500 stamps of
 * the own symbol on a fourth layer, 20 pictures on a fifth.
 */
export function exportBenchSketch({ elements = 5000, strokes = 1000 } = {}) {
  const sketch = benchSketch(elements, strokes);
  sketch.layers.push({ id: 'sklayer_3', name: 'Stamps', order: 3, visible: true, locked: false, opacity: 1 });
  sketch.layers.push({ id: 'sklayer_4', name: 'Pictures', order: 4, visible: true, locked: false, opacity: 0.8 });
  let order = sketch.elements.length;
  for (let i = 0; i < 500; i += 1) {
    sketch.elements.push({ id: `skstamp_${i}`, layerId: 'sklayer_3', order: order++, kind: 'shape', shape: 'custom', symbolAssetId: 'SYMBOL', color: '#7c2d12', strokeWidth: 1.5, x: (i % 25) * 90, y: 2100 + Math.floor(i / 25) * 60, w: 48, h: 48, rotation: i % 7 === 0 ? 30 : undefined });
  }
  for (let i = 0; i < 20; i += 1) {
    sketch.elements.push({ id: `skpic_${i}`, layerId: 'sklayer_4', order: order++, kind: 'image', assetId: `PICTURE_${i}`, x: i * 120, y: 3400, w: 100, h: 100 });
  }
  return sketch;
}

/** The floor's parts: each element's text as the export writes it, computed before the run. */
export async function floorParts(sketch, pictures, symbol) {
  const server = await createServer({ root: new URL('..', import.meta.url).pathname, logLevel: 'error', appType: 'custom', server: { middlewareMode: true, hmr: false } });
  try {
    const m = await server.ssrLoadModule('/src/lib/sketch/export.ts');
    const options = { pictures, symbolOf: () => symbol };
    const box = m.sketchExportBounds(sketch);
    const head = `<svg xmlns="http://www.w3.org/2000/svg" width="${box.w}" height="${box.h}" viewBox="${box.x} ${box.y} ${box.w} ${box.h}">`;
    const parts = sketch.elements.map((e) => m.sketchElementToSvg(e, options));
    return { head, parts, box };
  } finally {
    await server.close();
  }
}

export function printExportBench(label, r) {
  const fmt = (v) => v.toFixed(2).padStart(9);
  const line = (name, value, floor) => console.log(`${name.padEnd(44)} ${fmt(value)} ms  floor ${fmt(floor)} ms  ratio ${(value / floor).toFixed(2)}`);
  console.log(`\n${label}`);
  line('first Export SVG (outlines not yet kept)', r.svgFirst, r.floorSvg);
  line('Export SVG (button to done, median of 3)', r.svg, r.floorSvg);
  line('Export PNG (button to done, median of 3)', r.png, r.floorPng);
  line('pan frame median', r.pan.median, r.floorPan.median);
  line('pan frame p95', r.pan.p95, r.floorPan.p95);
  line('draw frame median (60 strokes)', r.draw.median, r.floorDraw.median);
  line('draw frame p95', r.draw.p95, r.floorDraw.p95);
  line('pan frame median while Export PNG runs', r.panExporting.median, r.floorPan.median);
  line('pan frame p95 while Export PNG runs', r.panExporting.p95, r.floorPan.p95);
  console.log(`${'longest frame while Export PNG runs'.padEnd(44)} ${fmt(r.panExporting.max)} ms`);
  line('draw frame median while Export PNG runs', r.drawExporting.median, r.floorDraw.median);
  line('draw frame p95 while Export PNG runs', r.drawExporting.p95, r.floorDraw.p95);
  console.log(`${'SVG text / PNG bytes'.padEnd(44)} ${(r.svgChars / 1048576).toFixed(1)} MB / ${(r.pngBytes / 1048576).toFixed(1)} MB, ${r.pngSize}`);
}

export async function runExportBenchInPage({ sketch, pictures, symbol, floor, projectFolder, strokeText }) {
  const { frame, series } = window.__qmFrameTiming;
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const bytesOf = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const out = {};
  const { projectStore, uiStore, settingsStore } = window.__qmTest;
  await projectStore.getState().createProject('Export bench', projectFolder);
  for (let i = 0; i < 200 && projectStore.getState().gitMergeLock; i += 1) await new Promise((r) => setTimeout(r, 50));
  const folder = projectStore.getState().currentProject.data.assetFolders[0].id;
  const ids = {};
  for (const [key, b64] of Object.entries(pictures)) {
    ids[key] = await projectStore.getState().importAsset(folder, { name: key, kind: 'image', mimeType: 'image/png', fileName: `${key}.png`, bytes: bytesOf(b64) });
  }
  const symbolId = await projectStore.getState().importAsset(folder, { name: 'Symbol', kind: 'image', mimeType: 'image/svg+xml', fileName: 'Symbol.svg', bytes: new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg"/>') });
  projectStore.getState().setAssetSketchSymbol(symbolId, symbol);
  for (const e of sketch.elements) {
    if (e.symbolAssetId === 'SYMBOL') e.symbolAssetId = symbolId;
    if (e.kind === 'image') e.assetId = ids[e.assetId];
  }
  const p = projectStore.getState().currentProject;
  projectStore.setState({ currentProject: { ...p, data: { ...p.data, sketches: { ...p.data.sketches, [sketch.id]: sketch } } } });
  const flow = settingsStore.getState().settings.flow ?? {};
  settingsStore.getState().updateSettings({ flow: { ...flow, canvasScroll: 'pan' } });
  uiStore.getState().setActiveView('sketches');
  let t0 = performance.now();
  for (;;) {
    await frame();
    const open = document.querySelector(`.qm-sketch-list li[data-sketch-id="${sketch.id}"] .qm-sketch-list-name`);
    if (open && !open.getAttribute('aria-current')) open.click();
    if (document.querySelectorAll('.sketch-canvas [data-layer] > *').length >= sketch.elements.length) break;
    if (performance.now() - t0 > 600000) throw new Error('the sketch did not show');
  }
  await frame();

  const button = (label) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
  const exportOnce = async (label) => {
    const start = performance.now();
    button(label).click();
    await frame();
    while (button(label).disabled) await frame();
    return performance.now() - start;
  };
  const failure = () => document.querySelector('.qm-sketch-export-error')?.textContent ?? null;
  const svgTimes = [];
  const pngTimes = [];
  for (let i = 0; i < 3; i += 1) svgTimes.push(await exportOnce('Export SVG'));
  for (let i = 0; i < 3; i += 1) pngTimes.push(await exportOnce('Export PNG'));
  if (failure()) throw new Error(failure());
  out.svgFirst = svgTimes[0];
  out.svg = median(svgTimes);
  out.png = median(pngTimes);

  // Floors: the precomputed texts joined, and that plain SVG rasterised at scale 2.
  const floorSvgTimes = [];
  let plain = '';
  for (let i = 0; i < 3; i += 1) {
    const start = performance.now();
    plain = `${floor.head}${floor.parts.join('')}</svg>`;
    new TextEncoder().encode(plain);
    floorSvgTimes.push(performance.now() - start);
  }
  out.floorSvg = median(floorSvgTimes);
  out.svgChars = plain.length;
  const rasterize = async (svg) => {
    const url = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml;charset=utf-8' }));
    try {
      const image = new Image();
      await new Promise((resolve, reject) => {
        image.onload = resolve;
        image.onerror = () => reject(new Error('the plain SVG did not load'));
        image.src = url;
      });
      const canvas = document.createElement('canvas');
      canvas.width = Math.round(floor.box.w * 2);
      canvas.height = Math.round(floor.box.h * 2);
      canvas.getContext('2d').drawImage(image, 0, 0, canvas.width, canvas.height);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
      return { bytes: blob.size, size: `${canvas.width} × ${canvas.height} px` };
    } finally {
      URL.revokeObjectURL(url);
    }
  };
  const floorPngTimes = [];
  for (let i = 0; i < 3; i += 1) {
    const start = performance.now();
    const result = await rasterize(plain);
    floorPngTimes.push(performance.now() - start);
    out.pngBytes = result.bytes;
    out.pngSize = result.size;
  }
  out.floorPng = median(floorPngTimes);

  // Frames on the page's canvas: panning by the wheel, drawing through the store.
  const canvas = document.querySelector('.sketch-canvas');
  const box = canvas.getBoundingClientRect();
  const wheel = (i) => canvas.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, clientX: box.left + 200, clientY: box.top + 200, deltaX: i % 60 < 30 ? 8 : -8, deltaY: 4 * (i % 60 < 30 ? 1 : -1) }));
  const layerId = sketch.layers[2].id;
  let strokeNo = 0;
  const addStroke = () => {
    strokeNo += 1;
    projectStore.getState().addSketchElement(sketch.id, { id: `skel_new_${strokeNo}`, layerId, order: 100000 + strokeNo, kind: 'stroke', color: '#dc2626', size: 4, points: strokeText });
  };
  out.pan = await series(120, wheel);
  out.draw = await series(60, addStroke);
  const whileExporting = async (step) => {
    button('Export PNG').click();
    const result = await series(60, step);
    while (button('Export PNG').disabled) await frame();
    return result;
  };
  out.panExporting = await whileExporting(wheel);
  out.drawExporting = await whileExporting(addStroke);
  if (failure()) throw new Error(failure());

  // The canvas benchmark's plain floor: the finished drawing as one static group, panned and drawn on alike.
  const layers = [...canvas.querySelectorAll('[data-layer]')].map((layer) => layer.outerHTML).join('');
  document.body.innerHTML = '';
  const host = document.createElement('div');
  host.innerHTML = `<svg xmlns="http://www.w3.org/2000/svg" width="${box.width}" height="${box.height}" style="overflow:hidden"><g>${layers}</g></svg>`;
  document.body.appendChild(host);
  await frame();
  await frame();
  const group = host.querySelector('svg > g');
  out.floorPan = await series(120, (i) => group.setAttribute('transform', `translate(${-i * 4},${-i * 2}) scale(1)`));
  const sample = host.querySelector('path').getAttribute('d');
  out.floorDraw = await series(60, () => {
    const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    path.setAttribute('d', sample);
    path.setAttribute('fill', '#dc2626');
    group.lastElementChild.appendChild(path);
  });
  return out;
}
