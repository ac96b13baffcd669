// The simulated player's AI summary on the demo project's Main flow, against
// the fake provider: once per provider kind (the report under "AI report",
// the analyst prompt in the fake's log), a 500 with its body in red over the
// old report, the disabled button without a connection, and an answer held
// while the flow changes that never shows.
//
// QM_SCREENSHOTS=<folder> also saves the window with a report and an error
// in English and Hungarian.
import { assert, assertEqual, withBrowser } from './harness.mjs';
import { FAKE_AI_KINDS, startFakeAiProvider } from './fakeAiProvider.mjs';
import { MAIN, connect, conversationOf, openDemo, pointAtFake, withFakeAiDemo } from './aiDemo.mjs';

const SYSTEM_END = 'Write the report body in Hungarian (magyar).';
const USER_START = 'Analyze this flow simulation and report logic and narrative issues:';
const promptsOf = (entry) => {
  const { system, messages } = conversationOf(entry);
  return [system, messages[0].content];
};

const openPlayer = async (page) => {
  await page.getByTestId('open-simulated-player').click();
  await page.getByTestId('simulated-player').waitFor();
};
const shots = process.env.QM_SCREENSHOTS;

export const tests = {
  async 'AI summary once per provider kind: the report and the analyst prompt'() {
    await withFakeAiDemo({}, async ({ page, errors, fake }) => {
      await openPlayer(page);
      for (const kind of FAKE_AI_KINDS) {
        await connect(page, fake, kind);
        fake.script(kind, { text: `- Report from ${kind}.` });
        const before = fake.log.length;
        await page.getByTestId('ai-summary').click();
        await page.getByTestId('ai-report').getByText(`- Report from ${kind}.`).waitFor();
        assertEqual(await page.getByTestId('ai-report').locator('h3').innerText(), 'AI report', 'report heading');
        const sent = fake.log.slice(before).filter((e) => e.method === 'POST');
        assertEqual(sent.length, 1, `${kind}: one request`);
        assert(!sent[0].deviation, `${kind}: ${sent[0].deviation}`);
        const [system, user] = promptsOf(sent[0]);
        assert(system.startsWith("You are Quillmark's simulated player analyst.") && system.endsWith(SYSTEM_END), `${kind} system: ${system}`);
        assert(user.startsWith(`${USER_START}\n\nProject: `), `${kind} user: ${user.slice(0, 120)}`);
        assert(user.includes('=== Sample paths (up to 8) ==='), `${kind}: the simulation text`);
      }
      assertEqual(errors, [], 'page errors');
    });
  },

  async 'a 500 shows its body in red over the old report; no connection disables the button'() {
    const fake = await startFakeAiProvider();
    try {
      for (const language of shots ? ['en', 'hu'] : ['en']) {
        await withBrowser(async ({ page, url }) => {
          await pointAtFake(page, fake);
          await openDemo(page, url, { language });
          await openPlayer(page);
          const button = page.getByTestId('ai-summary');
          assert(await button.isDisabled(), 'disabled without a connection');
          if (language === 'en') assertEqual(await button.getAttribute('title'), 'Configure AI in Settings to generate a narrative report.', 'tooltip');
          await connect(page, fake, 'openai');
          fake.script('openai', { text: '- Pip waits on the stairs forever.\n- The lamp branch is never taken.' }, { status: 500, body: 'The fake provider is overloaded.' });
          await button.click();
          await page.getByTestId('ai-report').getByText('The lamp branch is never taken.').waitFor();
          await button.click();
          const error = page.getByTestId('ai-error');
          await error.waitFor();
          assertEqual(await error.innerText(), 'The fake provider is overloaded.', 'the body in red');
          assert((await page.getByTestId('ai-report').innerText()).includes('Pip waits on the stairs forever.'), 'the old report stays');
          if (shots) await page.locator('.qm-modal-body').evaluate((el) => (el.scrollTop = el.scrollHeight));
          if (shots) await page.locator('.qm-modal').screenshot({ path: `${shots}/ai-summary-${language}.png` });
        });
      }
    } finally {
      await fake.close();
    }
  },

  async 'an answer held while the flow changes never shows'() {
    await withFakeAiDemo({}, async ({ page, fake }) => {
      await connect(page, fake, 'openai');
      await openPlayer(page);
      fake.script('openai', { text: 'late report', hold: true });
      await page.getByTestId('ai-summary').click();
      assertEqual(await page.getByTestId('ai-summary').innerText(), 'Working…', 'busy');
      const other = await page.evaluate((main) => {
        const { projectStore } = window.__qmTest;
        const id = Object.keys(projectStore.getState().currentProject.data.flows).find((f) => f !== main);
        projectStore.getState().setCurrentFlow(id);
        return id;
      }, MAIN);
      assert(other, 'another flow');
      await page.evaluate((main) => window.__qmTest.projectStore.getState().setCurrentFlow(main), MAIN);
      const requests = () => fake.log.filter((e) => e.method === 'POST').length;
      for (let i = 0; i < 50 && requests() === 0; i += 1) await page.waitForTimeout(50);
      fake.release();
      await page.waitForTimeout(800);
      assertEqual(await page.getByTestId('ai-report').count(), 0, 'no late report');
      assertEqual(await page.getByTestId('ai-summary').innerText(), 'AI summary', 'the fresh window is idle');
    });
  },
};
