// "Generate with AI" on the demo's Character template against the fake
// provider: the not-configured dialog, a new entity selected and expanded
// for each wire dialect with the one user message the model receives, and a
// reply the app cannot read.
//
// QM_SCREENSHOTS=<folder> also saves the dialog in English and Hungarian.
import { assert, assertEqual, withBrowser } from './harness.mjs';
import { startFakeAiProvider } from './fakeAiProvider.mjs';
import { connect, openDemo, pointAtFake } from './aiDemo.mjs';

const shots = process.env.QM_SCREENSHOTS;
const CHARACTER = 'tmpl_665a7e85-96bc-4987-bc81-ebc9e8c88096';
const DESCRIPTION = 'An elderly lighthouse keeper who hums to the fog.';
const PROMPT = [
  'You are a narrative game writer.',
  'Return ONLY a JSON object with exactly these field keys:',
  '[{"key":"name","label":"Name","type":"string"},{"key":"age","label":"Age","type":"integer"},{"key":"backstory","label":"Backstory","type":"text"},{"key":"gameplayTags","label":"Gameplay Tags","type":"gameplayTagList"},{"key":"alignment","label":"Alignment","type":"enum","options":["good","neutral","evil"]}]',
  'Template name: Character',
  `Description: ${DESCRIPTION}`,
  'Use appropriate types: strings for text, numbers for integer, true/false for boolean, enum values must match options.',
].join('\n');
const REPLY = 'Here is the keeper:\n```json\n{"name":"Marta Fennick","age":"62","backstory":"She keeps the lamp lit.","gameplayTags":"","alignment":"neutral"}\n```';

/** The request body each dialect must carry: the prompt as the one user message, JSON asked for. */
const EXPECTED_BODY = {
  openai: { model: 'openai-model', response_format: { type: 'json_object' }, messages: [{ role: 'user', content: PROMPT }] },
  ollama: { model: 'ollama-model', stream: false, messages: [{ role: 'user', content: PROMPT }], format: 'json' },
  anthropic: { model: 'anthropic-model', max_tokens: 1024, messages: [{ role: 'user', content: PROMPT }] },
  gemini: { contents: [{ parts: [{ text: PROMPT }] }], generationConfig: { responseMimeType: 'application/json' } },
};

const dialog = (page) => page.locator('[data-entity-generator-dialog]');
const generate = (page) => page.getByRole('dialog').getByRole('button', { name: /^(Generate|Létrehozás)$/ });
const posts = (fake) => fake.log.filter((e) => e.method === 'POST');

async function openCharacters(page, url, language = 'en') {
  await openDemo(page, url, { language });
  await page.evaluate((id) => {
    const ui = window.__qmTest.uiStore.getState();
    ui.setSelectedEntityTemplateId(id);
    ui.setSelectedEntityId(null);
    ui.setActiveView('entities');
  }, CHARACTER);
  await page.locator('[data-entities-page]').waitFor();
}

export const tests = {
  async 'without AI: the amber note, Generate disabled even with a description'() {
    await withBrowser(async ({ page, url, errors }) => {
      await openCharacters(page, url);
      const toolbar = await page.locator('.qm-entities-toolbar button').allTextContents();
      assertEqual(toolbar.slice(0, 3), ['New template', 'Generate with AI', 'Sample CSV'], 'the toolbar order');
      await page.getByRole('button', { name: 'Generate with AI' }).click();
      await page.getByRole('dialog').getByText('Generate entity').waitFor();
      await dialog(page).getByText('Describe the Character you want. The AI will fill in the template fields.').waitFor();
      await dialog(page).getByText('Set up an AI provider in the AI Assistant view first.').waitFor();
      await dialog(page).getByRole('textbox').fill('A ferryman.');
      assert(await generate(page).isDisabled(), 'Generate is disabled without AI');
      if (shots) await page.getByRole('dialog').screenshot({ path: `${shots}/entity-generator-unconfigured-en.png` });
      assertEqual(errors.map(String), [], 'page errors');
    });
  },

  async 'a description creates the entity, selected and expanded (chat completions, Ollama, Anthropic, Gemini)'() {
    const fake = await startFakeAiProvider();
    try {
      for (const kind of ['openai', 'ollama', 'anthropic', 'gemini']) {
        fake.reset();
        await withBrowser(async ({ page, url, errors }) => {
          await pointAtFake(page, fake);
          await openCharacters(page, url);
          await connect(page, fake, kind);
          const before = await page.evaluate(() => window.__qmTest.projectStore.getState().currentProject.data.entities.map((e) => e.id));
          await page.getByRole('button', { name: 'Generate with AI' }).click();
          assert(await generate(page).isDisabled(), 'Generate is disabled while the description is blank');
          await dialog(page).getByRole('textbox').fill(DESCRIPTION);
          fake.script(kind, { text: REPLY, hold: true });
          await generate(page).click();
          await page.getByRole('dialog').getByRole('button', { name: 'Working…' }).waitFor();
          if (shots && kind === 'openai') await page.getByRole('dialog').screenshot({ path: `${shots}/entity-generator-working-en.png` });
          fake.release();
          await dialog(page).waitFor({ state: 'detached' });
          const made = await page.evaluate((old) => {
            const project = window.__qmTest.projectStore.getState().currentProject;
            const ui = window.__qmTest.uiStore.getState();
            const entity = project.data.entities.find((e) => !old.includes(e.id));
            return { entity, selected: ui.selectedEntityId, template: ui.selectedEntityTemplateId };
          }, before);
          assertEqual(made.entity.templateId, CHARACTER, 'created in the Character template');
          assertEqual(made.entity.data, { name: 'Marta Fennick', age: 62, backstory: 'She keeps the lamp lit.', gameplayTags: 'Character.Marta_Fennick', alignment: 'neutral' }, 'the stored fields');
          assertEqual([made.template, made.selected], [CHARACTER, made.entity.id], 'template active, entity selected');
          const editor = page.locator(`[data-entity-editor="${made.entity.id}"]`);
          await editor.waitFor();
          assertEqual(await editor.locator('[data-entity-input="age"] input').inputValue(), '62', 'the expanded editor shows the age');
          if (shots && kind === 'openai') {
            await editor.scrollIntoViewIfNeeded();
            await page.screenshot({ path: `${shots}/entity-generator-created-en.png` });
          }
          const sent = posts(fake);
          assertEqual(sent.length, 1, 'one request');
          assertEqual(sent[0].deviation, undefined, 'the fake accepted the request');
          assertEqual(sent[0].body, EXPECTED_BODY[kind], `${kind}: the request body`);
          assertEqual(errors.map(String), [], 'page errors');
        });
      }
    } finally {
      await fake.close();
    }
  },

  async 'a reply with two objects: the error, dialog and description kept, the description under recent prompts'() {
    const fake = await startFakeAiProvider();
    try {
      await withBrowser(async ({ page, url }) => {
        await pointAtFake(page, fake);
        await openCharacters(page, url);
        await connect(page, fake, 'openai');
        const count = () => page.evaluate(() => window.__qmTest.projectStore.getState().currentProject.data.entities.length);
        const before = await count();
        await page.getByRole('button', { name: 'Generate with AI' }).click();
        await dialog(page).getByRole('textbox').fill(DESCRIPTION);
        fake.script('openai', { text: '{"name":"Marta"} {"name":"Bo"}' });
        await generate(page).click();
        await dialog(page).getByRole('alert').getByText('Could not parse model JSON.').waitFor();
        assertEqual(await dialog(page).getByRole('textbox').inputValue(), DESCRIPTION, 'the description kept');
        assertEqual(await count(), before, 'nothing created');
        if (shots) await page.getByRole('dialog').screenshot({ path: `${shots}/entity-generator-error-en.png` });
        await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();
        await page.getByRole('button', { name: 'Generate with AI' }).click();
        assertEqual(await dialog(page).getByRole('textbox').inputValue(), '', 'a fresh dialog');
        await dialog(page).getByRole('button', { name: 'Recent prompts' }).click();
        await dialog(page).getByRole('option').filter({ hasText: DESCRIPTION }).click();
        assertEqual(await dialog(page).getByRole('textbox').inputValue(), DESCRIPTION, 'picked from the recent prompts');
      });
    } finally {
      await fake.close();
    }
  },

  async 'Hungarian screenshots of the dialog (QM_SCREENSHOTS only)'() {
    if (!shots) return;
    const fake = await startFakeAiProvider();
    try {
      await withBrowser(async ({ page, url }) => {
        await pointAtFake(page, fake);
        await openCharacters(page, url, 'hu');
        await page.getByRole('button', { name: 'Létrehozás AI-jal' }).click();
        await page.getByRole('dialog').screenshot({ path: `${shots}/entity-generator-unconfigured-hu.png` });
        await page.getByRole('dialog').getByRole('button', { name: 'Mégse' }).click();
        await connect(page, fake, 'openai');
        await page.getByRole('button', { name: 'Létrehozás AI-jal' }).click();
        await dialog(page).getByRole('textbox').fill('Egy idős világítótorony-őr, aki a ködnek dúdol.');
        fake.script('openai', { text: 'Nem tudok JSON-t adni.' });
        await generate(page).click();
        await dialog(page).getByRole('alert').waitFor();
        await page.getByRole('dialog').screenshot({ path: `${shots}/entity-generator-error-hu.png` });
      });
    } finally {
      await fake.close();
    }
  },
};
