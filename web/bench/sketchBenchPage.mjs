// The in-page half of the sketch benchmark, shared by the Chromium and the
// desktop-window runners. It is sent to the page as source text, after
// `installFrameTiming` (./frameTiming.mjs).
export async function runSketchBenchInPage({ sketch, strokeText, projectFolder }) {
  const { frame, series } = window.__qmFrameTiming;
  const out = {};
  const { projectStore } = window.__qmTest;
  await projectStore.getState().createProject('Sketch bench', projectFolder);
  // A project opened from a folder refuses edits until the open check lets go
  // of it; that check belongs to the application frame, which the fixture
  // page does not mount, so the lock is released here.
  const lock = projectStore.getState().gitMergeLock;
  if (lock) projectStore.getState().clearGitMergeLock(lock.projectPath, lock.owner);
  const p = projectStore.getState().currentProject;
  let t0 = performance.now();
  projectStore.setState({ currentProject: { ...p, data: { ...p.data, sketches: { [sketch.id]: sketch } } } });
  window.__qmSketch.showStoreSketch(sketch.id);
  for (;;) {
    await frame();
    if (document.querySelectorAll('[data-testid="sketch-fixture"] g[data-layer] > *').length >= sketch.elements.length) break;
    if (performance.now() - t0 > 300000) throw new Error('the sketch did not show');
  }
  await frame();
  out.open = performance.now() - t0;
  const markup = document.querySelector('[data-testid="sketch-fixture"]').outerHTML;

  out.pan = await series(120, (i) => window.__qmSketch.setViewport({ x: -i * 4, y: -i * 2, zoom: 1 }));
  const before = window.__qmSketch.stats.renders;
  out.draw = await series(60, (i) =>
    projectStore.getState().addSketchElement(sketch.id, { id: `skel_new_${i}`, layerId: sketch.layers[2].id, order: 100000 + i, kind: 'stroke', color: '#dc2626', size: 4, points: strokeText }),
  );
  await frame();
  await frame();
  out.rendersPerStroke = (window.__qmSketch.stats.renders - before) / 60;

  const { topmostElementAt, elementsInRect, parseSvgSymbol } = window.__qmSketch.lib;
  const s = projectStore.getState().currentProject.data.sketches[sketch.id];
  const time = (fn, n) => {
    fn(0);
    const start = performance.now();
    for (let i = 0; i < n; i += 1) fn(i);
    return (performance.now() - start) / n;
  };
  const boxes = s.elements.filter((e) => 'x' in e).map((e) => [e.x, e.y, e.w, e.h]);
  out.topmost = time((i) => topmostElementAt(s, { x: (i * 37) % 2400, y: (i * 53) % 4000 }, 4), 50);
  out.inRect = time((i) => elementsInRect(s, { x: (i * 13) % 800, y: 0, w: 600, h: 600 }), 50);
  out.queryFloor = time((i) => {
    let hits = 0;
    const px = (i * 37) % 2400;
    const py = (i * 53) % 4000;
    for (const [x, y, w, h] of boxes) if (px >= x && px <= x + w && py >= y && py <= y + h) hits += 1;
    return hits;
  }, 50);

  const parts = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">'];
  let size = parts[0].length;
  for (let i = 0; size < 10 * 1024 * 1024; i += 1) {
    const part = i % 3 === 0 ? `<rect x="${i}" y="1" width="2" height="3" fill="#abc"/>` : `<path fill="#123" d="M${i % 90} 1 L${(i * 7) % 90} 40 C 1 2 3 4 5 6 Z"/>`;
    parts.push(part);
    size += part.length;
  }
  parts.push('</svg>');
  const text = parts.join('');
  const refused = text.replace(/ Z"/g, ' X"');
  t0 = performance.now();
  const parsed = parseSvgSymbol(text);
  out.parse = performance.now() - t0;
  t0 = performance.now();
  out.parseRefusedResult = parseSvgSymbol(refused) === undefined;
  out.parseRefused = performance.now() - t0;
  t0 = performance.now();
  let count = 0;
  for (let i = text.indexOf('<path'); i >= 0; i = text.indexOf('<path', i + 1)) count += 1;
  out.parseFloor = performance.now() - t0;
  out.svgBytes = text.length;
  out.svgPaths = parsed ? parsed.paths.length : 0;

  // Floor: the same finished drawing as one static group, opened, panned and drawn on alike.
  document.body.innerHTML = '';
  t0 = performance.now();
  const host = document.createElement('div');
  host.innerHTML = markup;
  document.body.appendChild(host);
  await frame();
  await frame();
  out.floorOpen = performance.now() - t0;
  const group = host.querySelector('svg > g');
  out.floorPan = await series(120, (i) => group.setAttribute('transform', `translate(${-i * 4},${-i * 2}) scale(1)`));
  const sample = group.querySelector('path').getAttribute('d');
  out.floorDraw = await series(60, () => {
    const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    path.setAttribute('d', sample);
    path.setAttribute('fill', '#dc2626');
    group.lastElementChild.appendChild(path);
  });
  return out;
}

/** The benchmark's sketch: 5,000 elements on three layers, 1,000 wavy pressure strokes. */
export function benchSketch(elementCount = 5000, strokeCount = 1000) {
  const layers = [0, 1, 2].map((n) => ({ id: `sklayer_${n}`, name: `Layer ${n + 1}`, order: n, visible: true, locked: false, opacity: 1 }));
  const symbols = ['tree', 'house', 'castle', 'mountain', 'door', 'chest', 'skull', 'spaceship'];
  const elements = [];
  for (let i = 0; i < elementCount; i += 1) {
    const layerId = layers[i % 3].id;
    const base = { id: `skel_${i}`, layerId, order: i };
    const x = (i % 50) * 48;
    const y = Math.floor(i / 50) * 40;
    if (i < strokeCount) elements.push({ ...base, kind: 'stroke', color: '#334155', size: 3, points: wavyStroke(i, 1000 + (i % 1001)) });
    else if (i % 4 === 0) elements.push({ ...base, kind: 'shape', shape: i % 8 === 0 ? 'rect' : 'ellipse', color: '#0f766e', strokeWidth: 2, x, y, w: 40, h: 30 });
    else if (i % 4 === 1) elements.push({ ...base, kind: 'shape', shape: symbols[i % symbols.length], color: '#1e3a8a', strokeWidth: 2, x, y, w: 36, h: 36 });
    else if (i % 4 === 2) elements.push({ ...base, kind: 'icon', icon: symbols[(i + 3) % symbols.length], x, y, w: 36, h: 36 });
    else elements.push({ ...base, kind: 'text', color: '#111827', fontSize: 12, x, y: y + 20, text: `Room ${i}` });
  }
  return { id: 'sk_bench', name: 'Bench', layers, elements };
}

/** A wavy stroke whose samples all survive simplification: a 1-unit zig-zag along a slow wave. */
export function wavyStroke(i, count) {
  const tokens = [];
  const x0 = (i % 40) * 60;
  const y0 = Math.floor(i / 40) * 40;
  for (let k = 0; k < count; k += 1) {
    const x = x0 + k * 0.5;
    const y = y0 + (k % 2 === 0 ? 0 : 1) + Math.sin(k / 60) * 10;
    const p = 0.2 + 0.6 * Math.abs(Math.sin(k / 90));
    tokens.push(`${Math.round(x * 100) / 100},${Math.round(y * 100) / 100},${Math.round(p * 1000) / 1000}`);
  }
  return tokens.join(' ');
}

export function printSketchBench(label, r) {
  const fmt = (v) => v.toFixed(2).padStart(9);
  const line = (name, value, floor) => console.log(`${name.padEnd(38)} ${fmt(value)} ms  floor ${fmt(floor)} ms  ratio ${(value / floor).toFixed(2)}`);
  console.log(`\n${label}`);
  line('open until every view shows', r.open, r.floorOpen);
  line('pan frame median', r.pan.median, r.floorPan.median);
  line('pan frame p95', r.pan.p95, r.floorPan.p95);
  line('draw frame median (60 strokes)', r.draw.median, r.floorDraw.median);
  line('draw frame p95', r.draw.p95, r.floorDraw.p95);
  console.log(`${'element views drawn per added stroke'.padEnd(38)} ${r.rendersPerStroke.toFixed(2).padStart(9)}     (1 expected)`);
  line('topmostElementAt', r.topmost, r.queryFloor);
  line('elementsInRect', r.inRect, r.queryFloor);
  line(`parseSvgSymbol ${(r.svgBytes / 1048576).toFixed(1)} MB (${r.svgPaths} paths kept)`, r.parse, r.parseFloor);
  line(`parseSvgSymbol, no acceptable path${r.parseRefusedResult ? '' : ' (!)'}`, r.parseRefused, r.parseFloor);
}
