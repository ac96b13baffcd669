// Sketch element views on the test build's fixture page (#sketch-fixture):
// pen pressure narrows a stroke while a mouse stroke keeps its width, label
// frames follow the measured text, a right-to-left arrow has its head at the
// left, missing pictures and portraits show their dashed boxes, and the
// contact sheet of all built-in symbols (saved with QM_SCREENSHOTS=<folder>).
import path from 'node:path';
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

async function openFixture(page, url, hash = '#sketch-fixture') {
  await page.goto(`${url}${hash}`);
  await waitForTestHook(page);
}

const L = 'sklayer_1';
const layer = { id: L, name: 'Layer 1', order: 0, visible: true, locked: false, opacity: 1 };

async function show(page, elements, project) {
  await page.waitForFunction(() => !!window.__qmSketch);
  await page.evaluate(
    async ({ elements, layer, project }) => {
      if (project) {
        const store = window.__qmTest.projectStore;
        await store.getState().createProject('Sketch fixture');
        const current = store.getState().currentProject;
        if (current) store.setState({ currentProject: { ...current, data: { ...current.data, ...project } } });
      }
      window.__qmSketch.setSketch({ id: 'sk_1', name: 'S', layers: [layer], elements });
    },
    { elements, layer, project },
  );
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

/** Vertical extent of an outline path near x (its width for a horizontal stroke). */
const widthAt = (d, atX) => {
  const ys = [...d.matchAll(/(-?[\d.]+),(-?[\d.]+)/g)]
    .map((m) => [Number(m[1]), Number(m[2])])
    .filter(([x]) => Math.abs(x - atX) < 6)
    .map(([, y]) => y);
  return Math.max(...ys) - Math.min(...ys);
};

async function drawOnSurface(page, pointerType, pressureAt) {
  await page.evaluate(
    ({ pointerType, pressures }) => {
      window.__qmSketch.clearSamples();
      const surface = document.querySelector('[data-testid="pen-surface"]');
      const box = surface.getBoundingClientRect();
      const fire = (type, i) =>
        surface.dispatchEvent(
          new PointerEvent(type, {
            bubbles: true,
            pointerId: 5,
            pointerType,
            isPrimary: true,
            clientX: box.left + 20 + i * 9,
            clientY: box.top + 150,
            pressure: pressures[i],
            buttons: type === 'pointerup' ? 0 : 1,
          }),
        );
      fire('pointerdown', 0);
      for (let i = 1; i < pressures.length; i += 1) fire('pointermove', i);
      fire('pointerup', pressures.length - 1);
    },
    { pointerType, pressures: Array.from({ length: 40 }, (_, i) => pressureAt(i)) },
  );
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return page.locator('[data-testid="pen-stroke"]').getAttribute('d');
}

export const tests = {
  async 'pen pressure narrows a stroke; a mouse stroke keeps its width'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openFixture(page, url);
      await page.waitForFunction(() => !!window.__qmSketch);
      const pen = await drawOnSurface(page, 'pen', (i) => (i < 20 ? 0.1 : 0.9));
      const samples = await page.evaluate(() => window.__qmSketch.samples.map((s) => s.pressure));
      assert(samples.every((p) => typeof p === 'number'), 'pen samples carry their pressure');
      assert(widthAt(pen, 110) < widthAt(pen, 290) * 0.7, `pen stroke narrows at low pressure: ${widthAt(pen, 110)} vs ${widthAt(pen, 290)}`);
      const mouse = await drawOnSurface(page, 'mouse', () => 0.5);
      assert(Math.abs(widthAt(mouse, 110) - widthAt(mouse, 290)) < 1, `mouse stroke keeps its width: ${widthAt(mouse, 110)} vs ${widthAt(mouse, 290)}`);
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'labels, arrows and placeholders'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openFixture(page, url);
      const text = (id, value, x = 20) => ({ id, layerId: L, order: 0, kind: 'text', color: '#222222', fontSize: 20, x, y: 40, text: value });
      await show(
        page,
        [
          text('skel_short', 'Hi'),
          text('skel_long', 'A much longer label', 20),
          text('skel_empty', '', 300),
          { id: 'skel_arrow', layerId: L, order: 1, kind: 'shape', shape: 'arrow', color: '#0000ff', strokeWidth: 2, x: 400, y: 100, w: -200, h: 0 },
          { id: 'skel_img', layerId: L, order: 2, kind: 'image', assetId: 'asset_gone', x: 20, y: 200, w: 120, h: 80, rotation: 30 },
          { id: 'skel_ent', layerId: L, order: 3, kind: 'entity', entityId: 'ent_mara', x: 200, y: 200, w: 160, h: 120 },
        ],
        {
          entityTemplates: [{ id: 'tmpl_p', name: 'Person', fields: [{ key: 'name', label: 'Name', type: 'string' }] }],
          entities: [{ id: 'ent_mara', templateId: 'tmpl_p', data: { name: 'Mara' } }],
        },
      );
      const frames = await page.evaluate(() =>
        [...document.querySelectorAll('[data-testid="sketch-fixture"] text')].map((t) => {
          const frame = t.parentElement.querySelector('rect[data-label-frame]');
          return { text: t.textContent, textWidth: t.getBBox().width, frameWidth: frame ? Number(frame.getAttribute('width')) : null };
        }),
      );
      const byText = Object.fromEntries(frames.map((f) => [f.text, f]));
      assert(byText.Hi.frameWidth > byText.Hi.textWidth && Math.abs(byText.Hi.frameWidth - (byText.Hi.textWidth + 12)) < 0.01, 'frame = text + 0.3 × size each side');
      assert(byText['A much longer label'].frameWidth > byText.Hi.frameWidth * 3, 'a longer label gets a wider frame');
      assertEqual(byText[''].frameWidth, null, 'no frame for an empty label');

      const head = await page.evaluate(() => {
        const paths = document.querySelectorAll('[data-testid="sketch-fixture"] path');
        const box = paths[paths.length - 1].getBBox();
        return { x: box.x, w: box.width };
      });
      assert(head.x >= 199 && head.x + head.w < 215, `arrow head at the left end: ${JSON.stringify(head)}`);

      const image = await page.evaluate(() => {
        const rect = document.querySelector('rect[data-placeholder="image"]');
        return { dash: rect.getAttribute('stroke-dasharray'), w: rect.getAttribute('width'), transform: rect.parentElement.getAttribute('transform') };
      });
      assertEqual(image, { dash: '6 4', w: '120', transform: 'rotate(30 80 240)' }, 'missing picture box');
      const entity = await page.evaluate(() => {
        const rect = document.querySelector('rect[data-placeholder="entity"]');
        return { dash: rect.getAttribute('stroke-dasharray'), name: rect.parentElement.querySelector('text')?.textContent };
      });
      assertEqual(entity, { dash: '4 3', name: 'Mara' }, 'entity without portrait');
      if (process.env.QM_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.QM_SCREENSHOTS, 'sketch-views.png') });
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'contact sheet: every icon address decodes'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openFixture(page, url, '#sketch-fixture/contact');
      await page.getByTestId('contact-sheet').waitFor();
      const result = await page.evaluate(async () => {
        const images = [...document.querySelectorAll('img[data-icon]')];
        const broken = [];
        for (const img of images) {
          try {
            await img.decode();
          } catch {
            broken.push(img.dataset.icon);
          }
        }
        return { count: images.length, broken };
      });
      assertEqual(result, { count: 120, broken: [] }, 'icons decode');
      if (process.env.QM_SCREENSHOTS) await page.getByTestId('contact-sheet').screenshot({ path: path.join(process.env.QM_SCREENSHOTS, 'sketch-contact-sheet.png') });
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },
};
