// The audio script dialog in browser mode: opened from the canvas toolbar,
// the format switch changes the preview, Print hands a hidden frame holding
// the script to the printer and removes it after printing, Download saves the
// CSV under the project's name; a pasted two-scene Markdown script imports into the open
// flow, the dialog closes and the first new card is selected; the File menu
// entry opens the Export tab. Screenshots in English and Hungarian go to
// $QM_SCREENSHOT_DIR.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

const SCRIPT = '## Cellar\n\nANNA (quietly)\n„Who is there?”\n\nGUARD\n„Only me.”\n\nANNA\n„Then come in.”\n\n## Gate\n\nGUARD\n„Halt!”\n\nANNA\n„Let me pass.”\n';

async function shot(page, name) {
  if (!process.env.QM_SCREENSHOT_DIR) return;
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.screenshot({ path: path.join(process.env.QM_SCREENSHOT_DIR, name) });
}

async function check(language, texts) {
  await withBrowser(async ({ page, url, errors }) => {
    await page.goto(url);
    await waitForTestHook(page);
    await page.evaluate(async (lang) => {
      window.__qmTest.settingsStore.getState().updateSettings({ language: lang });
      const store = window.__qmTest.projectStore;
      await store.getState().createProject('My Game');
      store.getState().addFlowNode({ id: 'node_hello', kind: 'dialogue', position: { x: 80, y: 80 }, data: { label: 'Guard', content: 'Halt, who goes there?', voiceDirection: 'loud' } });
    }, language);
    await page.locator('[data-testid="flow-canvas"] .react-flow__pane').waitFor();

    await page.getByTestId('open-dialogue-script').click();
    const dialog = page.locator('[role="dialog"]');
    await dialog.waitFor();
    assert((await dialog.textContent()).includes(texts.title), 'the dialog is titled');
    const preview = dialog.getByTestId('dialogue-export-preview');
    const csv = await preview.textContent();
    assert(csv.startsWith('Audio File Name,Character,Character ID,Text (Dialogue),Context / Direction,Node ID\n'), 'CSV is the default format');
    assert(csv.includes('Halt, who goes there?'), 'the line is in the CSV preview');
    assertEqual(await dialog.getByTestId('dialogue-stat-lines').textContent(), '1', 'one line');
    await dialog.locator('input[value="markdown"]').check();
    const md = await preview.textContent();
    assert(md.startsWith('# QUILLMARK AUDIO SCRIPT') && md.includes('„Halt, who goes there?”'), 'switching the format changes the preview');
    await shot(page, `dialogue-script-export-${language}.png`);

    // Print goes through a hidden frame; its print is stubbed to record what it holds and end printing.
    await page.evaluate(() => {
      new MutationObserver((records) => {
        for (const r of records)
          for (const node of r.addedNodes)
            if (node instanceof HTMLIFrameElement)
              node.contentWindow.print = () => {
                window.__qmPrinted = node.contentDocument.body.textContent;
                node.contentWindow.dispatchEvent(new Event('afterprint'));
              };
      }).observe(document.body, { childList: true });
    });
    await dialog.getByRole('button', { name: texts.print, exact: true }).click();
    await page.waitForFunction(() => typeof window.__qmPrinted === 'string');
    assert((await page.evaluate(() => window.__qmPrinted)).includes('Halt, who goes there?'), 'the frame holds the scene');
    await page.waitForFunction(() => document.querySelectorAll('body > iframe').length === 0);
    await dialog.locator('input[value="csv"]').check();

    const [download] = await Promise.all([page.waitForEvent('download'), dialog.getByRole('button', { name: texts.download, exact: true }).click()]);
    assertEqual(download.suggestedFilename(), 'my_game_dialogue_audio.csv', 'the download is named after the project');
    assertEqual(await readFile(await download.path(), 'utf8'), csv, 'the download holds the previewed CSV');

    await dialog.getByRole('tab', { name: texts.importTab }).click();
    const importButton = dialog.getByRole('button', { name: texts.import, exact: true });
    assert(await importButton.isDisabled(), 'nothing to import yet');
    await dialog.getByTestId('dialogue-import-text').fill(SCRIPT);
    assertEqual(await dialog.getByTestId('dialogue-import-scenes').textContent(), '2', 'two scenes');
    assertEqual(await dialog.getByTestId('dialogue-import-lines').textContent(), '5', 'five lines');
    assertEqual(await dialog.locator('.qm-dscript-scene-list li').allTextContents(), texts.sceneRows, 'the scenes are listed with their line counts');
    await shot(page, `dialogue-script-import-${language}.png`);
    await importButton.click();
    await page.locator('[role="dialog"]').waitFor({ state: 'detached' });
    const after = await page.evaluate(() => {
      const s = window.__qmTest.projectStore.getState();
      const flow = s.currentProject.data.flows[s.currentFlowId];
      return { cards: flow.nodes.map((n) => [n.id, n.data.content]), selected: window.__qmTest.uiStore.getState().selectedFlowNodeIds };
    });
    assertEqual(after.cards.length, 6, 'five new cards beside the first');
    assertEqual(after.cards[1][1], 'Who is there?', 'the first imported line');
    assertEqual(after.selected, [after.cards[1][0]], 'the first new card is selected');
    await page.waitForFunction(() => document.querySelectorAll('.react-flow__node').length === 6);
    await shot(page, `dialogue-script-imported-${language}.png`);

    await page.locator('.qm-menu-button').click();
    await page.getByRole('menuitem', { name: texts.menuItem }).click();
    await page.locator('[role="dialog"]').waitFor();
    assertEqual(await page.getByRole('tab', { name: texts.exportTab }).getAttribute('aria-selected'), 'true', 'the File menu opens the Export tab');
    assertEqual(errors.map(String), [], 'no page errors');
  });
}

export const tests = {
  async 'audio script export and import: English'() {
    await check('en', { title: 'Audio script', download: 'Download', importTab: 'Import', exportTab: 'Export', import: 'Import to current flow', menuItem: 'Export audio script', lines: 'Lines', sceneRows: ['Cellar — 3 lines', 'Gate — 2 lines'], print: 'Print / PDF' });
  },
  async 'audio script export and import: Hungarian'() {
    await check('hu', {
      title: 'Hangfelvételi szövegkönyv',
      download: 'Letöltés',
      importTab: 'Importálás',
      exportTab: 'Exportálás',
      import: 'Importálás a jelenlegi folyamatba',
      menuItem: 'Hangfelvételi szövegkönyv exportálása',
      lines: 'Sorok',
      sceneRows: ['Cellar — 3 sor', 'Gate — 2 sor'],
      print: 'Nyomtatás / PDF',
    });
  },
};
