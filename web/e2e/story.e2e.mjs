// The story board's outline in browser mode: the empty state and "Add card"
// at the root and under an open card, grip drops before, inside and after a
// row (and onto a descendant, which changes nothing), and a jump request to
// a card three levels deep.
import { assert, assertEqual, waitForTestHook, withBrowser } from './harness.mjs';
import { seedBoard } from '../bench/storyBoard.seed.mjs';

async function openStory(page, url) {
  await page.goto(url);
  await waitForTestHook(page);
  await page.evaluate(() => window.__qmTest.projectStore.getState().createProject('Story project'));
  await page.locator('[data-testid="flow-canvas"]').waitFor();
  await page.evaluate(() => window.__qmTest.uiStore.getState().setActiveView('story'));
  await page.locator('[data-testid="story-page"]').waitFor();
}

/** Cards given as [title, parent title | null], created in order; returns title → id. */
async function seed(page, cards) {
  return page.evaluate((cards) => {
    const s = () => window.__qmTest.projectStore.getState();
    const ids = {};
    for (const [title, parent] of cards) {
      const id = s().createStoryCard(parent ? ids[parent] : null);
      s().updateStoryCard(id, { title });
      ids[title] = id;
    }
    return ids;
  }, cards);
}

const tree = (page) =>
  page.evaluate(() => {
    const cards = window.__qmTest.projectStore.getState().currentProject.data.storyCards;
    const title = (id) => cards.find((c) => c.id === id)?.title ?? null;
    return Object.fromEntries(cards.map((c) => [c.title, `${title(c.parentId) ?? '-'}:${c.order}`]).sort(([a], [b]) => (a < b ? -1 : 1)));
  });
const sorted = (o) => Object.fromEntries(Object.entries(o).sort(([a], [b]) => (a < b ? -1 : 1)));
const visibleTitles = (page) => page.locator('.qm-story-row-title button').allTextContents();
const row = (page, title) => page.locator('.qm-story-row', { has: page.getByRole('button', { name: title, exact: true }) });

async function dropOn(page, source, target, fraction) {
  const box = await row(page, target).boundingBox();
  await row(page, source).locator('.qm-story-grip').dragTo(row(page, target), {
    targetPosition: { x: box.width / 2, y: Math.max(1, Math.min(box.height - 1, box.height * fraction)) },
  });
}

export const tests = {
  async 'empty state, then "Add card" at the root and under the open card'() {
    await withBrowser(async ({ page, url }) => {
      await openStory(page, url);
      await page.getByText('Start your story outline').waitFor();
      await page.locator('.qm-empty-state').getByRole('button', { name: 'Add card' }).click();
      await page.locator('[data-testid="story-card-editor"]').waitFor();
      assertEqual(await page.evaluate(() => document.activeElement?.value), 'Untitled story card', 'the title field has the focus');
      await page.keyboard.press('Control+A');
      await page.keyboard.type('Act one');
      await page.locator('.qm-story-editor textarea').click();
      await page.getByText('1 story card', { exact: true }).waitFor();
      // With Act one's editor open, the new card becomes its child and its branch shows.
      await page.locator('.qm-story-header').getByRole('button', { name: 'Add card' }).click();
      await page.getByText('2 story cards', { exact: true }).waitFor();
      assertEqual(await tree(page), sorted({ 'Act one': '-:0', 'Untitled story card': 'Act one:0' }), 'tree');
      assertEqual(await visibleTitles(page), ['Act one', 'Untitled story card'], 'visible rows');
      assertEqual(await page.locator('[data-testid="story-card-editor"]').count(), 1, 'one editor');
    });
  },

  async 'grip drops before, inside and after a row; onto a descendant nothing changes'() {
    await withBrowser(async ({ page, url }) => {
      await openStory(page, url);
      await seed(page, [['A', null], ['B', null], ['C', null], ['A1', 'A']]);
      await row(page, 'A').getByRole('button', { name: 'Expand card' }).click();
      assertEqual(await visibleTitles(page), ['A', 'A1', 'B', 'C'], 'rows');

      await dropOn(page, 'C', 'A', 0.1);
      assertEqual(await tree(page), sorted({ C: '-:0', A: '-:1', B: '-:2', A1: 'A:0' }), 'before');

      await dropOn(page, 'C', 'B', 0.5);
      assertEqual(await tree(page), sorted({ A: '-:0', B: '-:1', C: 'B:0', A1: 'A:0' }), 'inside');
      assertEqual(await visibleTitles(page), ['A', 'A1', 'B', 'C'], 'the target expanded');

      await dropOn(page, 'A1', 'B', 0.9);
      assertEqual(await tree(page), sorted({ A: '-:0', B: '-:1', A1: '-:2', C: 'B:0' }), 'after');

      const before = await tree(page);
      await dropOn(page, 'B', 'C', 0.5);
      assertEqual(await tree(page), before, 'onto a descendant');
      assertEqual(await page.locator('.drop-before, .drop-after, .drop-inside').count(), 0, 'indicator cleared');
    });
  },

  async 'a jump to a card three levels deep expands its ancestors and opens its editor'() {
    await withBrowser(async ({ page, url }) => {
      await openStory(page, url);
      const ids = await seed(page, [['Act', null], ['Chapter', 'Act'], ['Scene', 'Chapter'], ['Beat', 'Scene'], ['Other', null]]);
      assertEqual(await visibleTitles(page), ['Act', 'Other'], 'collapsed at start');
      await page.evaluate((id) => window.__qmTest.uiStore.getState().setSelectedStoryCardId(id), ids.Beat);
      await page.locator('[data-testid="story-card-editor"]').waitFor();
      assertEqual(await visibleTitles(page), ['Act', 'Chapter', 'Scene', 'Beat', 'Other'], 'expanded');
      assertEqual(await page.locator('.qm-story-editor input[type="text"]').first().inputValue(), 'Beat', 'editor of the card');
      assertEqual(await page.evaluate(() => window.__qmTest.uiStore.getState().selectedStoryCardId), null, 'request cleared');
      await page.evaluate(() => window.__qmTest.uiStore.getState().setSelectedStoryCardId('story-missing'));
      await page.waitForFunction(() => window.__qmTest.uiStore.getState().selectedStoryCardId === null);
      assert((await page.locator('[data-testid="story-card-editor"]').count()) === 1, 'a missing card changes nothing');
      await page.screenshot({ path: '/tmp/qm-story-outline.png' });
    });
  },

  async 'script: "Open in Script View" on a beat selects act and chapter and flashes it; "Hide details"'() {
    await withBrowser(async ({ page, url }) => {
      await openStory(page, url);
      const ids = await seed(page, [['Act 1', null], ['Act 2', null], ['Chapter 1', 'Act 1'], ['Chapter 2', 'Act 1'], ['Scene', 'Chapter 2'], ['Beat', 'Scene']]);
      await page.evaluate((ids) => {
        const s = window.__qmTest.projectStore.getState();
        s.updateStoryCard(ids['Chapter 2'], { content: 'Rain on the tin roof.' });
        s.updateStoryCard(ids.Beat, { summary: 'The cap on the floor.' });
      }, ids);
      await page.evaluate((id) => window.__qmTest.uiStore.getState().setSelectedStoryCardId(id), ids.Beat);
      await page.getByRole('button', { name: 'Open in Script View' }).click();
      await page.locator('[data-testid="story-script"]').waitFor();
      assertEqual(await page.locator('.qm-story-script-root').inputValue(), ids['Act 1'], 'act');
      assertEqual(await page.locator('.qm-story-script-section').inputValue(), ids['Chapter 2'], 'chapter');
      assertEqual(await page.locator('.qm-story-script-block h2').allTextContents(), ['Chapter 2', 'Scene', 'Beat'], 'the chapter branch');
      await page.locator(`.qm-story-script-block.story-script-flash[data-card-id="${ids.Beat}"]`).waitFor();
      assert(await page.getByText('Rain on the tin roof.').isVisible(), 'content shown');
      await page.getByRole('button', { name: 'Hide details' }).click();
      assertEqual(await page.getByText('Rain on the tin roof.').count(), 0, 'content hidden');
      assert(await page.getByText('The cap on the floor.').isVisible(), 'summary kept');
      await page.getByRole('button', { name: 'Next' }).click();
      assertEqual(await page.locator('.qm-story-script-section').inputValue(), ids['Chapter 1'], 'wraps within the act');
      await page.screenshot({ path: '/tmp/qm-story-script.png' });
    });
  },

  async 'timeline: a new thread, a card in two lanes, an event opening "Edit card", dates unchanged in any time zone'() {
    for (const timezoneId of ['Etc/GMT+8', 'Pacific/Kiritimati']) {
      await withBrowser(async ({ page, url }) => {
        const cdp = await page.context().newCDPSession(page);
        await cdp.send('Emulation.setTimezoneOverride', { timezoneId });
        await openStory(page, url);
        const ids = await seed(page, [['Act', null], ['Gate scene', 'Act']]);
        await page.getByRole('button', { name: 'Timeline' }).click();
        await page.getByText('No dated story cards yet').waitFor();
        await page.getByRole('button', { name: 'Manage threads' }).click();
        await page.locator('[data-testid="story-thread-manager"]').getByRole('button', { name: 'New thread' }).click();
        await page.locator('[data-testid="story-thread-manager"]').getByRole('button', { name: 'New thread' }).click();
        const names = page.locator('[data-testid="story-thread-manager"] input[type="text"]');
        await names.nth(1).fill('Side quest');
        await names.nth(1).blur();
        await page.evaluate((ids) => {
          const s = window.__qmTest.projectStore.getState();
          const threads = s.currentProject.data.storyThreads.map((t) => t.id);
          s.updateStoryCard(ids.Act, { kind: 'act' });
          s.updateStoryCard(ids['Gate scene'], { kind: 'scene', timelineStartDate: '2024-05-01', timelineStartTime: '09:00', timelineEndTime: '17:30', threadIds: threads });
        }, ids);
        await page.locator('.qm-timeline-event').first().waitFor();
        assertEqual(await page.locator('.qm-timeline-lane-head').allTextContents(), [' New thread', ' Side quest'], 'lanes');
        assertEqual(await page.locator('.qm-timeline-event').count(), 2, 'one event per lane');
        assertEqual(await page.locator('.qm-timeline-event-range').first().textContent(), '2024-05-01 09:00 — 17:30', `range in ${timezoneId}`);
        assert((await page.locator('.qm-timeline-span').textContent()).includes('2024-05-01 09:00 — 17:30'), 'act span');
        assertEqual(await page.locator('.qm-timeline-tick span').allTextContents(), ['2024-05-01 09:00', '2024-05-01 17:30'], 'axis');
        await page.locator('.qm-timeline-event').first().click();
        await page.getByRole('dialog').getByText('Edit card').first().waitFor();
        assertEqual(await page.getByRole('dialog').locator('.qm-story-date input').first().inputValue(), '05/01/2024', `start date in ${timezoneId}`);
        if (timezoneId === 'Etc/GMT+8') await page.screenshot({ path: '/tmp/qm-story-timeline.png' });
      });
    }
  },

  async 'corkboard: drag three cards with one undo, resize from the left, connect and delete, reset size, arrange, edit'() {
    await withBrowser(async ({ page, url }) => {
      await openStory(page, url);
      const ids = await seed(page, [['Act', null], ['Ch1', 'Act'], ['Ch2', 'Act'], ['Ch3', 'Act']]);
      await page.evaluate((ids) => window.__qmTest.projectStore.getState().updateStoryCard(ids.Act, { kind: 'act' }), ids);
      await page.getByRole('button', { name: 'Corkboard' }).click();
      await page.locator('.qm-story-node').nth(3).waitFor();
      await page.waitForTimeout(300);
      const positions = () =>
        page.evaluate(() => Object.fromEntries(window.__qmTest.projectStore.getState().currentProject.data.storyCards.map((c) => [c.title, c.boardPosition])));
      const node = (title) => page.locator('.react-flow__node', { has: page.locator('.qm-story-node-title', { hasText: new RegExp(`^${title}$`) }) });

      // Arrange: the act centred over its three chapters.
      await page.getByRole('button', { name: 'Arrange hierarchy' }).click();
      await page.waitForFunction(() => window.__qmTest.projectStore.getState().currentProject.data.storyCards.find((c) => c.title === 'Act').boardPosition.x === 368);
      const arranged = await positions();
      assertEqual([arranged.Act, arranged.Ch1, arranged.Ch2, arranged.Ch3], [{ x: 368, y: 0 }, { x: 0, y: 216 }, { x: 368, y: 216 }, { x: 736, y: 216 }], 'arranged');
      await page.waitForTimeout(400);

      // Three selected cards dragged together; one Ctrl+Z puts all three back.
      await node('Ch1').click();
      await node('Ch2').click({ modifiers: ['Control'] });
      await node('Ch3').click({ modifiers: ['Control'] });
      const box = await node('Ch2').boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 + 40, box.y + box.height / 2 + 60, { steps: 8 });
      await page.mouse.up();
      await page.waitForTimeout(200);
      const moved = await positions();
      assert(['Ch1', 'Ch2', 'Ch3'].every((k) => moved[k].y > arranged[k].y), 'three moved');
      assertEqual(moved.Act, arranged.Act, 'the act stayed');
      await page.keyboard.press('Control+z');
      await page.waitForTimeout(200);
      const undone = await positions();
      assertEqual([undone.Ch1, undone.Ch2, undone.Ch3], [arranged.Ch1, arranged.Ch2, arranged.Ch3], 'one undo');

      // Resizing from the left keeps the right border; "Reset size" appears only then.
      await page.locator('.react-flow__pane').click({ position: { x: 5, y: 5 } });
      await node('Act').click();
      assertEqual(await page.getByRole('button', { name: 'Reset size' }).count(), 0, 'no reset before a resize');
      const actBox = await node('Act').boundingBox();
      const zoom = await page.evaluate(() => Number(/scale\(([-\d.e]+)\)/.exec(document.querySelector('.react-flow__viewport').style.transform)[1]));
      await page.mouse.move(actBox.x + 4, actBox.y + actBox.height / 2);
      await page.mouse.down();
      await page.mouse.move(actBox.x + 4 - 60 * zoom, actBox.y + actBox.height / 2, { steps: 6 });
      await page.mouse.up();
      await page.waitForTimeout(200);
      const act = await page.evaluate(() => window.__qmTest.projectStore.getState().currentProject.data.storyCards.find((c) => c.title === 'Act'));
      assert(Math.abs(act.boardSize.width - 380) < 2, `width ${act.boardSize.width}`);
      assert(Math.abs(act.boardPosition.x + act.boardSize.width - (368 + 320)) < 2, 'right border kept');
      await page.getByRole('button', { name: 'Reset size' }).click();
      await page.waitForFunction(() => !window.__qmTest.projectStore.getState().currentProject.data.storyCards.find((c) => c.title === 'Act').boardSize);

      // A connection by dragging between points; the reverse pair is refused; Backspace removes it.
      const connections = () => page.evaluate(() => window.__qmTest.projectStore.getState().currentProject.data.storyBoardConnections.length);
      await node('Ch1').locator('.react-flow__handle[data-handleid="right"]').dragTo(node('Ch2').locator('.react-flow__handle[data-handleid="left"]'));
      assertEqual(await connections(), 1, 'connected');
      await node('Ch2').locator('.react-flow__handle[data-handleid="left"]').dragTo(node('Ch1').locator('.react-flow__handle[data-handleid="right"]'));
      assertEqual(await connections(), 1, 'the reverse pair refused');
      const edgeId = await page.evaluate(() => window.__qmTest.projectStore.getState().currentProject.data.storyBoardConnections[0].id);
      const mid = await page.evaluate((id) => {
        const path = document.querySelector(`.react-flow__edge[data-id="${id}"] path.react-flow__edge-path`);
        const point = path.getPointAtLength(path.getTotalLength() / 2);
        const m = path.getScreenCTM();
        return { x: point.x * m.a + point.y * m.c + m.e, y: point.x * m.b + point.y * m.d + m.f };
      }, edgeId);
      await page.mouse.click(mid.x, mid.y);
      await page.locator(`.react-flow__edge[data-id="${edgeId}"].selected`).waitFor({ state: "attached" });
      await page.keyboard.press('Backspace');
      await page.waitForFunction(() => window.__qmTest.projectStore.getState().currentProject.data.storyBoardConnections.length === 0);
      assertEqual(await page.locator('.qm-story-node').count(), 4, 'no card deleted by a key');
      await page.screenshot({ path: '/tmp/qm-story-corkboard.png' });

      // Edit from the corkboard: the outline opens on the card with its branch expanded.
      await node('Ch3').dblclick();
      await page.locator('[data-testid="story-card-editor"]').waitFor();
      assertEqual(await visibleTitles(page), ['Act', 'Ch1', 'Ch2', 'Ch3'], 'branch expanded');
      assertEqual(await page.locator('.qm-story-editor input[type="text"]').first().inputValue(), 'Ch3', 'editor of the card');
    });
  },
  async 'large board: the corkboard draws the cards near the view and lines to cards out of it; the timeline seen whole opens the event clicked'() {
    await withBrowser(
      async ({ page, url }) => {
        page.setDefaultTimeout(60_000);
        await openStory(page, url);
        await page.evaluate(seedBoard, { count: 400, dated: true });
        await page.getByRole('button', { name: 'Corkboard' }).click();
        await page.locator('.qm-story-node').first().waitFor();
        const drawn = () =>
          page.evaluate(() => {
            const nodes = new Set([...document.querySelectorAll('.react-flow__node-storyCard')].map((n) => n.dataset.id));
            const lines = [...document.querySelectorAll('.react-flow__edge')].map((e) => /^Edge from (\S+) to (\S+)$/.exec(e.getAttribute('aria-label')));
            return { nodes: [...nodes], outward: lines.filter((m) => m && (!nodes.has(m[1]) || !nodes.has(m[2]))).length };
          });
        const first = await drawn();
        assert(first.nodes.length > 4 && first.nodes.length < 120, `only cards near the view are drawn (${first.nodes.length})`);
        assert(first.outward > 0, 'lines to cards out of view are drawn');
        assertEqual((await page.locator('.react-flow__minimap-node').getAttribute('d')).split('M').length - 1, 400, 'the minimap shows every card');
        // Panning brings other cards in.
        const box = await page.locator('[data-testid="story-corkboard"]').boundingBox();
        for (let i = 0; i < 3; i++) {
          await page.mouse.move(box.x + 100, box.y + box.height / 2);
          await page.mouse.down({ button: 'middle' });
          await page.mouse.move(box.x + box.width - 100, box.y + box.height / 2, { steps: 8 });
          await page.mouse.up({ button: 'middle' });
        }
        await page.waitForTimeout(200);
        const after = await drawn();
        assert(after.nodes.some((id) => !first.nodes.includes(id)), 'cards come in as the view moves');
        assert(after.nodes.length < 120, `still only cards near the view (${after.nodes.length})`);

        await page.getByRole('button', { name: 'Timeline' }).click();
        await page.locator('.qm-timeline-coarse').waitFor();
        assertEqual(await page.locator('.qm-timeline-event').count(), 0, 'seen whole, the events are one layer');
        // The top edge of the first box in the layer, on screen; a click just inside it opens that event's card.
        const at = await page.evaluate(() => {
          const path = document.querySelector('.qm-timeline-coarse-events');
          const p = path.getPointAtLength(2).matrixTransform(path.getScreenCTM());
          return { x: p.x + 2, y: p.y + 4 };
        });
        await page.mouse.click(at.x, at.y);
        await page.getByRole('dialog').getByText('Edit card').first().waitFor();
        const title = await page.getByRole('dialog').locator('.qm-story-editor input[type="text"]').first().inputValue();
        assert(/^Card \d+$/.test(title), `an event's card is open (${title})`);
      },
      { timeoutMs: 180_000 },
    );
  },
};
