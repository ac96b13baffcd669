// The variables and entities pages on a new browser-mode project: the
// writer's main road through sets, variables, entities, fields and CSV.
import { readFile } from 'node:fs/promises';
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';

const SHOTS = process.env.QM_SHOT_DIR ?? '/tmp';

async function newProject(page, url) {
  await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Pages project'));
  await page.reload();
  await waitForTestHook(page);
  await page.locator('[data-save-status]').waitFor();
}

const project = (page) => page.evaluate(() => window.__qmTest.projectStore.getState().currentProject);
const show = (page, view) => page.evaluate((v) => window.__qmTest.uiStore.getState().setActiveView(v), view);
const rowNames = (page) => page.locator('[data-variable-row] [data-variable-name]').evaluateAll((els) => els.map((e) => e.value));

export const tests = {
  async 'variables: new set, new variable first and flashing, rename, Integer, cleared default, unused only, filtered drag, delete and undo'() {
    await withBrowser(async ({ page, url, errors }) => {
      await newProject(page, url);
      await show(page, 'variables');
      await page.locator('[data-variables-page]').waitFor();
      await page.getByText('No global variables').waitFor();

      await page.locator('[data-variable-set-add]').click();
      await page.locator('[data-variable-set-row]').nth(1).waitFor();
      assertEqual((await project(page)).data.variableSets.map((s) => s.name), ['Gameplay', 'New set'], 'a second set');

      await page.locator('[data-variable-add]').click();
      const first = page.locator('[data-variable-row]').first();
      assert(await first.evaluate((el) => el.classList.contains('variables-row-flash')), 'the new row flashes');
      const name = first.locator('[data-variable-name]');
      assertEqual(await name.inputValue(), 'new_variable', 'the new name');
      await name.fill('');
      await name.pressSequentially('Gold coins');
      assertEqual((await project(page)).data.variables[0].name, 'Gold coins', 'renamed as typed');
      await first.locator('[data-variable-qualified]').filter({ hasText: 'Gameplay.Gold_coins' }).waitFor();

      await first.locator('[data-variable-type]').selectOption('integer');
      const value = first.locator('[data-variable-default]');
      await value.fill('12');
      await value.fill('');
      assertEqual((await project(page)).data.variables[0].defaultValue, 0, 'an emptied box stores 0');
      await value.pressSequentially('-3');
      assertEqual((await project(page)).data.variables[0].defaultValue, -3, 'a minus sign can be typed');
      await value.fill('2.7');
      await value.blur();
      assertEqual((await project(page)).data.variables[0].defaultValue, 2, 'an Integer keeps the whole part of 2.7');
      assertEqual(await value.inputValue(), '2', 'and shows what it stored');
      await page.waitForFunction(() => !document.querySelector('.variables-row-flash'), null, { timeout: 5000 });

      // Four more, the project list reading a_x, b, c_x, d, e_x, Gold coins; one is used by a card.
      await page.evaluate(() => {
        const s = window.__qmTest.projectStore.getState();
        for (const n of ['e_x', 'd', 'c_x', 'b', 'a_x']) s.updateVariableName(s.addVariable(), n);
        const p = window.__qmTest.projectStore.getState().currentProject;
        const used = p.data.variables.find((v) => v.name === 'b').id;
        const root = p.data.flows[p.data.rootFlowId];
        const card = { id: 'card_used', kind: 'condition', position: { x: 0, y: 0 }, data: { label: 'Check', condition: { variableId: used, ref: null, operator: '==', value: true } } };
        window.__qmTest.projectStore.setState({ currentProject: { ...p, data: { ...p.data, flows: { ...p.data.flows, [root.id]: { ...root, nodes: [...root.nodes, card] } } } } });
      });
      await page.locator('[data-variable-row="' + (await project(page)).data.variables[1].id + '"] [data-usage="1"]').waitFor();
      await page.locator('[data-variable-filter="unused"]').check();
      assertEqual(await rowNames(page), ['a_x', 'c_x', 'd', 'e_x', 'Gold coins'], 'unused only hides b');
      await page.locator('[data-variable-filter="unused"]').uncheck();

      await page.locator('[data-variable-filter="text"]').fill('_x');
      assertEqual(await rowNames(page), ['a_x', 'c_x', 'e_x'], 'the filter');
      await page.locator('[data-variable-row] [data-reorder-handle="variables"]').nth(2).dragTo(page.locator('[data-variable-row]').first());
      const order = async () => (await project(page)).data.variables.map((v) => v.name);
      assertEqual(await order(), ['e_x', 'a_x', 'b', 'c_x', 'd', 'Gold coins'], 'moved to the first shown place of the whole list');
      await page.screenshot({ path: `${SHOTS}/qm-variables-filtered.png` });

      await page.locator('[data-variable-filter="text"]').fill('');
      // Edits within 700 ms share one undo step; the delete is a step of its own here.
      await page.waitForTimeout(800);
      await page.locator('[data-variable-row]').filter({ has: page.locator('[data-variable-name]') }).nth(3).locator('[data-variable-delete]').click();
      assertEqual(await order(), ['e_x', 'a_x', 'b', 'd', 'Gold coins'], 'deleted at once');
      await page.locator('[data-variables-page] h2').click();
      await page.keyboard.press('Control+z');
      await page.waitForFunction(() => window.__qmTest.projectStore.getState().currentProject.data.variables.length === 6);
      assertEqual(await order(), ['e_x', 'a_x', 'b', 'c_x', 'd', 'Gold coins'], 'undo restores it in place');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'entities: "New entity" below a long list brings the new editor into view with its name focused'() {
    await withBrowser(async ({ page, url, errors }) => {
      await newProject(page, url);
      await page.evaluate(() => {
        const s = window.__qmTest.projectStore.getState();
        const character = s.currentProject.data.entityTemplates[0].id;
        for (let i = 1; i <= 14; i += 1) {
          const id = s.addEntity(character);
          window.__qmTest.projectStore.getState().updateEntityField(id, 'name', `Sailor ${i}`);
        }
      });
      await show(page, 'entities');
      await page.locator('[data-entities-page]').waitFor();
      await page.locator('[data-entity-row]').first().waitFor();
      await page.locator('[data-entity-add]').click();
      const added = await page.waitForFunction(() => {
        const p = window.__qmTest.projectStore.getState().currentProject;
        const id = window.__qmTest.uiStore.getState().selectedEntityId;
        const editor = id && document.querySelector(`[data-entity-editor="${id}"]`);
        const name = editor?.querySelector('[data-entity-input="name"] input');
        if (!name || document.activeElement !== name) return null;
        const box = name.getBoundingClientRect();
        return p.data.entities.length === 15 && box.top >= 0 && box.bottom <= window.innerHeight ? id : null;
      }, null, { timeout: 5000 });
      const addedId = await added.jsonValue();
      assert(addedId, 'the new entity is in view with its name focused');
      await page.keyboard.type('Mira');
      const entity = (await project(page)).data.entities.find((e) => e.id === addedId);
      assertEqual(entity.data.name, 'Mira', 'typing goes straight into the name');
      await page.screenshot({ path: `${SHOTS}/qm-entities-new-in-view.png` });
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },

  async 'entities: a new Character, tags follow the name, 3.7 stores 3, enum options, sample, import with errors then without, save and reload'() {
    await withBrowser(async ({ page, url, errors }) => {
      await newProject(page, url);
      await show(page, 'entities');
      await page.locator('[data-entities-page]').waitFor();
      await page.locator('[data-entity-template-item].is-active', { hasText: 'Character' }).waitFor();

      await page.locator('[data-entity-add]').click();
      const editor = page.locator('[data-entity-editor]');
      await editor.waitFor();
      const nameBox = editor.locator('[data-entity-input="name"] input');
      await nameBox.pressSequentially('Old Smith');
      assertEqual(await nameBox.inputValue(), 'Old Smith', 'the space survives typing');
      await nameBox.blur();
      assertEqual(await editor.locator('[data-entity-input="gameplayTags"] textarea').inputValue(), 'Character.Old_Smith', 'the automatic tag');
      await nameBox.fill('Árpád');
      await nameBox.blur();
      assertEqual(await editor.locator('[data-entity-input="gameplayTags"] textarea').inputValue(), 'Character.Arpad', 'accents fold as in variable names');
      await nameBox.fill('Old Smith');
      await nameBox.blur();
      const age = editor.locator('[data-entity-input="age"] input');
      await age.fill('3.7');
      await age.blur();
      assertEqual(await age.inputValue(), '3', 'shown as stored');
      const entity = (await project(page)).data.entities[0];
      assertEqual([entity.data.name, entity.data.age, entity.data.gameplayTags], ['Old Smith', 3, 'Character.Old_Smith'], 'stored');

      const backstory = page.locator('[data-entity-field="backstory"]');
      await backstory.locator('[data-entity-field-type]').selectOption('enum');
      const options = page.locator('[data-entity-field="backstory"] [data-entity-field-options]');
      await options.fill('good; neutral ;evil,,');
      await options.press('Enter');
      const field = (await project(page)).data.entityTemplates[0].fields.find((f) => f.key === 'backstory');
      assertEqual([field.type, field.options], ['enum', ['good', 'neutral', 'evil']], 'three options');
      assertEqual(await options.inputValue(), 'good, neutral, evil', 'shown joined');

      const [download] = await Promise.all([page.waitForEvent('download'), page.locator('[data-entity-sample-csv]').click()]);
      assertEqual(download.suggestedFilename(), 'character_entities.csv', 'the sample name');
      assertEqual(await readFile(await download.path(), 'utf8'), 'id,name,age,backstory,gameplayTags,alignment\r\n', 'the sample header');

      await page.locator('[data-entity-import-csv]').click();
      const dialog = page.locator('[data-entity-import-dialog]');
      await dialog.waitFor();
      await dialog.locator('[data-entity-import-text]').fill('id,name,age,gameplayTags,alignment\n,Mira,abc,,good');
      await dialog.getByText('Missing column: backstory').waitFor();
      await dialog.getByText('Row 2: age must be a number').waitFor();
      assert(await page.locator('[data-entity-import-run]').isDisabled(), 'import disabled');
      await page.screenshot({ path: `${SHOTS}/qm-entities-import-errors.png` });
      await dialog.locator('[data-entity-import-text]').fill('id,name,age,backstory,gameplayTags,alignment\n,Mira,40,neutral,,evil\n,Tom,,,,');
      await dialog.getByText('Validation passed. This CSV is ready to import.').waitFor();
      await page.locator('[data-entity-import-run]').click();
      await dialog.waitFor({ state: 'detached' });
      const mira = (await project(page)).data.entities.find((e) => e.data.name === 'Mira');
      await page.locator(`[data-entity-editor="${mira.id}"]`).waitFor();
      assertEqual([mira.data.age, mira.data.backstory, mira.data.alignment, mira.data.gameplayTags], [40, 'neutral', 'evil', 'Character.Mira'], 'imported values');

      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await page.locator('[data-save-status]').filter({ hasText: 'Saved' }).waitFor();
      await page.reload();
      await waitForTestHook(page);
      await page.locator('[data-save-status]').waitFor();
      const after = await project(page);
      assertEqual(after.data.entities.map((e) => e.data.name).sort(), ['Mira', 'Old Smith', 'Tom'], 'entities kept');
      assertEqual(after.data.entityTemplates[0].fields.find((f) => f.key === 'backstory').options, ['good', 'neutral', 'evil'], 'options kept');
      assertEqual(errors.map(String), [], 'no page errors');
    });
  },
};
