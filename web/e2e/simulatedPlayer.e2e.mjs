// The simulated player on the demo project's Main flow in browser mode: the
// analysis with and without a seed, the interactive run with Back, Reset and
// the canvas selection, a restart on an edit, and the debug export.
//
// QM_SCREENSHOTS=<folder> also saves the window in English and Hungarian.
import { readdir, readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

const demoFolder = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../demo-projects/QuillmarkDemo');
const MAIN = 'flow_2007b0b8-2062-44a0-aba0-602805dc4e14';
const LAMP_CARD = 'node_89381eb9-763d-49b7-9d78-ad10a908590e';
const TRUST = 'var_3925a9e3-0af1-40d9-a65f-ad66214c9881';

/** The demo folder's JSON files, relative path → text, in name order. */
async function demoFiles(rel = '') {
  const out = [];
  for (const name of (await readdir(path.join(demoFolder, rel))).sort()) {
    const child = rel ? `${rel}/${name}` : name;
    if ((await stat(path.join(demoFolder, child))).isDirectory()) out.push(...(await demoFiles(child)));
    else if (name.endsWith('.json')) out.push([child, await readFile(path.join(demoFolder, child), 'utf8')]);
  }
  return out;
}

/** Puts the demo project into browser storage, opens it on its Main flow and opens the window. */
async function openDemo(page, url) {
  const files = await demoFiles();
  await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(
    async ({ files, main }) => {
      const { projectStore, projectFromFiles } = window.__qmTest;
      const project = projectFromFiles(new Map(files));
      const all = JSON.parse(localStorage.getItem('quillmark:projects') ?? '{}');
      all[project.meta.id] = project;
      localStorage.setItem('quillmark:projects', JSON.stringify(all));
      if (!(await projectStore.getState().openProject(project.meta.id))) throw new Error('demo did not open');
      projectStore.getState().setCurrentFlow(main);
    },
    { files, main: MAIN },
  );
  await page.locator('.react-flow__node').first().waitFor();
  await page.getByTestId('open-simulated-player').click();
  await page.getByTestId('simulated-player').waitFor();
}

const text = (page, id) => page.getByTestId(id).innerText();
const selection = (page) => page.evaluate(() => window.__qmTest.uiStore.getState().selectedFlowNodeIds);
const currentLabel = (page) => page.locator('.qm-sim-current').innerText();
const option = (page, name) => page.getByTestId('run-options').getByRole('button', { name, exact: true });

export const tests = {
  async 'analysis, seed, interactive run, restart on edit and export on the demo Main flow'() {
    await withBrowser(
      async ({ page, url, errors }) => {
        await openDemo(page, url);
        const issues = await text(page, 'simulation-issues');
        // Sharing the tea or keeping it: both outcomes of the trust test are reached.
        assert(!issues.includes('is never taken in simulation'), `both branches taken: ${issues}`);
        assert(issues.includes('2 paths explored'), `two paths: ${issues}`);
        assert(issues.includes('Path ends at "Dawn" with no outgoing connection'), 'dead end at Dawn');
        const paths = await text(page, 'sample-paths');
        assert(paths.includes('Path 1') && paths.includes('(Up the stairs)') && !paths.includes('container-out'), `pins by their labels: ${paths}`);

        // Seed trust = 2: the false branch is the one never taken now.
        await page.getByLabel('Gameplay.trust').fill('2');
        const seeded = await text(page, 'simulation-issues');
        assert(seeded.includes('False branch of condition "Does Pip trust you?" is never taken in simulation'), `never-false info: ${seeded}`);
        assert(!seeded.includes('True branch of condition'), 'the never-true warning is gone');
        assert((await page.locator('.qm-sim-path-steps').first().innerText()).includes("Tobin's Secret"), 'path 1 passes Tobin’s Secret');
        if (process.env.QM_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.QM_SCREENSHOTS, 'sim-analysis-en.png') });

        // Interactive run.
        await page.getByRole('tab', { name: 'Interactive run' }).click();
        assertEqual(await currentLabel(page), 'Storm at Gullrock', 'starts at the entry card');
        assertEqual(await selection(page), ['node_dda038d8-3dc4-4660-a0e7-5e87f0154444'], 'canvas selection follows the run');
        await option(page, 'Up the stairs').click(); // through the scene's output pin
        assertEqual(await page.getByTestId('run-options').getByRole('button').allInnerTexts(), ['Share your tea', 'Keep the tea'], 'the scene ends in a choice');
        await option(page, 'Share your tea').click();
        assert((await text(page, 'run-state')).includes('Gameplay.trust\t4'), `sharing the tea raised trust: ${await text(page, 'run-state')}`);
        assertEqual(await currentLabel(page), 'Does Pip trust you?', 'at the condition');
        const labels = await page.getByTestId('run-options').getByRole('button').allInnerTexts();
        assertEqual(labels, ['true (active)', 'false'], 'both branches offered, the tested one active');
        await option(page, 'true (active)').click();
        await option(page, 'Next').click();
        await option(page, 'Next').click();
        assertEqual(await currentLabel(page), 'Light the lamp', 'at the instruction card');
        assert((await text(page, 'run-state')).includes('Gameplay.lamp_lit\ttrue'), `lamp lit: ${await text(page, 'run-state')}`);
        assertEqual(await selection(page), [LAMP_CARD], 'canvas selection follows the run');
        await page.waitForFunction((id) => document.querySelector(`.react-flow__node[data-id="${id}"]`)?.classList.contains('selected'), LAMP_CARD);
        if (process.env.QM_SCREENSHOTS) await page.screenshot({ path: path.join(process.env.QM_SCREENSHOTS, 'sim-run-en.png') });
        await page.getByRole('button', { name: 'Back', exact: true }).click();
        assertEqual(await currentLabel(page), 'Receive the brass key', 'Back returns one step');
        assert((await text(page, 'run-state')).includes('Gameplay.lamp_lit\tfalse'), 'state of the earlier step');
        await page.getByRole('button', { name: 'Reset run', exact: true }).click();
        assert(await page.getByRole('button', { name: 'Back', exact: true }).isDisabled(), 'Reset disables Back');
        assertEqual(await currentLabel(page), 'Storm at Gullrock', 'reset to the entry card');

        // An edit while the window is open restarts the run and keeps the seed.
        await page.getByTestId('run-options').getByRole('button').first().click();
        assertEqual(await text(page, 'run-path'), 'Storm at Gullrock → Pip on the Stairs', 'one step taken');
        await page.evaluate(() => window.__qmTest.projectStore.getState().updateFlowNodeLabel('node_2e7a31d3-4f43-4f57-a6bb-a24bf3557ada', 'Sunrise'));
        await page.waitForFunction(() => document.querySelector('[data-testid="run-path"]')?.textContent === 'Storm at Gullrock');
        assert(await page.getByRole('button', { name: 'Back', exact: true }).isDisabled(), 'a restart empties the history');
        assertEqual(await page.getByLabel('Gameplay.trust').inputValue(), '2', 'the seed stays');

        // Export.
        await page.getByRole('tab', { name: 'Analysis' }).click();
        assert((await text(page, 'simulation-issues')).includes('Path ends at "Sunrise"'), 'the analysis follows the edit');
        const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export simulation JSON' }).click()]);
        assertEqual(download.suggestedFilename(), 'Quillmark_Demo_Main.simulation.json', 'export file name');
        const exported = JSON.parse(await readFile(await download.path(), 'utf8'));
        assertEqual(exported.seed, { variableValues: { [TRUST]: 2 } }, 'the export holds the seed');
        assertEqual(exported.flow.id, MAIN, 'the export holds the flow');

        if (process.env.QM_SCREENSHOTS) {
          await page.evaluate(() => window.__qmTest.settingsStore.getState().updateSettings({ language: 'hu' }));
          await page.waitForFunction(() => document.documentElement.lang === 'hu' || !document.body.innerText.includes('Interactive run'));
          await page.screenshot({ path: path.join(process.env.QM_SCREENSHOTS, 'sim-analysis-hu.png') });
          await page.getByRole('tab').nth(1).click();
          await page.screenshot({ path: path.join(process.env.QM_SCREENSHOTS, 'sim-run-hu.png') });
        }
        assertEqual(errors.map(String), [], 'no page errors');
      },
      { timeoutMs: 120_000 },
    );
  },
};
