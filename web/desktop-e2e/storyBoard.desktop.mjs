// The story board at 1,000 cards in the desktop window: opening the
// corkboard and the timeline, then frame times while panning (a CSS-transform
// plain page in the same window is the floor). Prints its figures; asserts
// only that the views open. Needs a binary with the test hook, as the frame
// tests do (QUILLMARK_FRAME_TEST_BIN). A benchmark, not a check: skipped
// unless QM_STORY_BENCH=1, so the test run stays short.
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { waitFor, withApp } from './harness.mjs';
import { seedBoard } from '../bench/storyBoard.seed.mjs';

export const timeoutMs = 600_000;
const COUNT = 1000;

const framesWhile = `
  const [done] = arguments;
  const frames = [];
  let last = performance.now();
  const started = last;
  const target = document.querySelector('.react-flow__viewport') || document.getElementById('world');
  const tick = (now) => {
    frames.push(now - last);
    last = now;
    const t = (now - started) / 1000;
    window.__qmPan?.(t);
    if (now - started < 3000) requestAnimationFrame(tick);
    else {
      const s = frames.slice(1).sort((a, b) => a - b);
      done({ median: s[Math.floor(s.length / 2)], p95: s[Math.floor(s.length * 0.95)] });
    }
  };
  requestAnimationFrame(tick);`;

async function openView(driver, view, selector) {
  return driver.executeAsyncScript(
    `const [view, selector, done] = arguments;
     const t0 = performance.now();
     [...document.querySelectorAll('.qm-story-switcher button')].find((b) => b.textContent === view).click();
     const poll = () => document.querySelector(selector) ? requestAnimationFrame(() => done(performance.now() - t0)) : requestAnimationFrame(poll);
     poll();`,
    view,
    selector,
  );
}

// Pans the canvas as a middle-button drag does, by mouse events dispatched on
// its pane once per frame (WebDriver's own pointer actions would pace the
// frames themselves).
const panCanvas = `
  const pane = document.querySelector('.react-flow__pane');
  const r = pane.getBoundingClientRect();
  const cx = r.left + r.width / 2, cy = r.top + r.height / 2;
  let down = false;
  window.__qmPan = (t) => {
    const x = cx + Math.sin(t * 3) * 150, y = cy + Math.cos(t * 3) * 60;
    if (!down) { pane.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 1, buttons: 4, clientX: cx, clientY: cy, view: window })); down = true; }
    window.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, button: 1, buttons: 4, clientX: x, clientY: y, view: window }));
  };`;

export const tests = {
  async 'story board at 1,000 cards: corkboard and timeline open and pan (QM_STORY_BENCH=1)'() {
    if (process.env.QM_STORY_BENCH !== '1') return;
    const bin = process.env.QUILLMARK_FRAME_TEST_BIN;
    if (!bin) {
      console.log('  story board desktop benchmark skipped: set QUILLMARK_FRAME_TEST_BIN');
      return;
    }
    const before = process.env.QUILLMARK_BIN;
    process.env.QUILLMARK_BIN = bin;
    const projects = await mkdtemp(path.join(os.tmpdir(), 'qm-story-bench-'));
    try {
      await withApp(async ({ driver }) => {
        await driver.manage().setTimeouts({ script: 300_000 });
        await waitFor(() => driver.executeScript('return !!window.__qmTest'), 15000, 'the test hook');
        await driver.executeScript(`window.__qmTest.settingsStore.getState().updateSettings({ autosaveEnabled: false });`);
        const created = await driver.executeAsyncScript(
          `const [folder, done] = arguments;
           window.__qmTest.projectStore.getState().createProject('Benchmark', folder).then(() => done('ok'), (e) => done(String(e && e.message || e)));`,
          projects,
        );
        assert.equal(created, 'ok');
        await waitFor(() => driver.executeScript('const s = window.__qmTest.projectStore.getState(); return !!s.currentProject && s.gitMergeLock === null;'), 15000, 'the project');
        await driver.executeScript(`(${seedBoard.toString()})(arguments[0]);`, { count: COUNT, dated: true });
        await driver.executeScript(`window.__qmTest.uiStore.getState().setActiveView('story');`);
        await waitFor(() => driver.executeScript('return !!document.querySelector(\'[data-testid="story-page"]\')'), 15000, 'the story page');
        const corkOpen = await openView(driver, 'Corkboard', '.qm-story-node');
        await driver.executeScript(panCanvas);
        const cork = await driver.executeAsyncScript(framesWhile);
        const timeOpen = await openView(driver, 'Timeline', '.qm-timeline-event');
        await driver.executeScript(panCanvas);
        const time = await driver.executeAsyncScript(framesWhile);
        // The floor: the same boxes on a plain layer panned by a transform.
        await driver.executeScript(`
          document.body.innerHTML = '<div id="world" style="position:absolute;transform-origin:0 0"></div>';
          const world = document.getElementById('world');
          for (let i = 0; i < ${COUNT}; i++) {
            const d = document.createElement('div');
            d.style.cssText = 'position:absolute;left:' + (i % 40) * 320 + 'px;top:' + Math.floor(i / 40) * 220 + 'px;width:300px;height:120px;border:1px solid #3b82f6;border-radius:10px;background:#111;color:#eee;padding:12px;box-sizing:border-box';
            d.innerHTML = '<small>SCENE</small><br><b>Card ' + i + '</b>';
            world.appendChild(d);
          }
          window.__qmPan = (t) => { world.style.transform = 'translate(' + Math.sin(t * 3) * 150 + 'px,' + Math.cos(t * 3) * 60 + 'px) scale(0.3)'; };`);
        const floor = await driver.executeAsyncScript(framesWhile);
        const row = (name, r, open) => `  ${name.padEnd(10)} open ${open.toFixed(0).padStart(6)} ms  median ${r.median.toFixed(1)} ms (${(r.median / floor.median).toFixed(2)}x floor)  p95 ${r.p95.toFixed(1)} ms (${(r.p95 / floor.p95).toFixed(2)}x)`;
        console.log(`  story board in the desktop window: ${COUNT} cards`);
        console.log(`  floor      median ${floor.median.toFixed(1)} ms  p95 ${floor.p95.toFixed(1)} ms`);
        console.log(row('corkboard', cork, corkOpen));
        console.log(row('timeline', time, timeOpen));
        assert.ok(corkOpen > 0 && timeOpen > 0);
      });
    } finally {
      if (before === undefined) delete process.env.QUILLMARK_BIN;
      else process.env.QUILLMARK_BIN = before;
      await rm(projects, { recursive: true, force: true });
    }
  },
};
