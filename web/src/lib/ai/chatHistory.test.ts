// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { CHAT_HISTORY_KEY, chatTitle, loadChatHistory, removeConversation, upsertConversation, type AiChatConversation } from './chatHistory';
import { CHAT_PANEL_KEY, clampChatPanelPosition, clampChatPanelSize, freeChatBubbleSpot, loadChatPanelState, resizeChatPanel } from './chatPanelGeometry';

beforeEach(() => localStorage.clear());

const user = (content: string) => ({ role: 'user' as const, content });
const entry = (id: string, updatedAt: string): AiChatConversation => ({ id, title: id, createdAt: updatedAt, updatedAt, messages: [user(id)] });

describe('chat history', () => {
  it.each([
    ['70 characters → 60 without trailing blanks and …', [user(`${'a'.repeat(58)}  ${'b'.repeat(10)}`)], `${'a'.repeat(58)}…`],
    ['exactly 60 stays', [user('c'.repeat(60))], 'c'.repeat(60)],
    ['the first user message, trimmed', [{ role: 'assistant' as const, content: 'Hi' }, user('  Why?  ')], 'Why?'],
    ['no user message', [], 'New chat'],
  ])('chatTitle: %s', (_name, messages, title) => {
    expect(chatTitle(messages)).toBe(title);
  });

  it('the 51st conversation pushes out the oldest; a reopened entry moves up and keeps createdAt', () => {
    let list: AiChatConversation[] = [];
    for (let i = 0; i < 50; i += 1) list = upsertConversation(list, { id: `c${i}`, createdAt: 'x', messages: [user(`m${i}`)] }, `2026-01-01T00:00:${String(i).padStart(2, '0')}.000Z`);
    expect(list).toHaveLength(50);
    list = upsertConversation(list, { id: 'c50', createdAt: 'x', messages: [user('m50')] }, '2026-01-02T00:00:00.000Z');
    expect(list).toHaveLength(50);
    expect(list.some((c) => c.id === 'c0')).toBe(false);
    list = upsertConversation(list, { id: 'c5', createdAt: 'later', messages: [user('m5'), user('again')] }, '2026-01-03T00:00:00.000Z');
    expect(list[0]).toMatchObject({ id: 'c5', createdAt: 'x', updatedAt: '2026-01-03T00:00:00.000Z' });
    expect(loadChatHistory().map((c) => c.id)).toEqual(list.map((c) => c.id));
    expect(upsertConversation(list, { id: 'empty', createdAt: 'x', messages: [] })).toEqual(list);
    expect(removeConversation(list, 'c5').some((c) => c.id === 'c5')).toBe(false);
    expect(loadChatHistory()).toHaveLength(49);
  });

  it.each([
    ['not JSON', '{oops', []],
    ['not an array', '{"id":"a"}', []],
    ['bad entries dropped one by one', JSON.stringify([entry('ok', 't'), { ...entry('bad', 't'), messages: [{ role: 'tool', content: 'x' }] }, { ...entry('nodate', 't'), updatedAt: 1 }, 'x']), ['ok']],
  ])('loadChatHistory: %s', (_name, stored, ids) => {
    localStorage.setItem(CHAT_HISTORY_KEY, stored);
    expect(loadChatHistory().map((c) => c.id)).toEqual(ids);
  });
});

describe('chat panel geometry', () => {
  it.each([
    ['width 200 → 320, height kept', { x: 10, y: 20, width: 200, height: 300, collapsed: false }, { x: 10, y: 20, width: 320, height: 300, collapsed: false }],
    ['height not a number → 420', { x: 1, y: 2, width: 400, height: 'big', collapsed: true }, { x: 1, y: 2, width: 400, height: 420, collapsed: true }],
    ['no boolean collapsed → nothing', { x: 1, y: 2, width: 400, height: 400, collapsed: 'yes' }, null],
    ['no numeric x → nothing', { x: '1', y: 2, collapsed: false }, null],
  ])('loadChatPanelState: %s', (_name, stored, state) => {
    localStorage.setItem(CHAT_PANEL_KEY, JSON.stringify(stored));
    expect(loadChatPanelState()).toEqual(state);
  });

  it('clamps position and size to the container; the upper bound wins when they cross', () => {
    expect(clampChatPanelPosition(-50, 900, 320, 420, 1000, 800)).toEqual({ x: 8, y: 372 });
    expect(clampChatPanelPosition(100, 100, 320, 420, 200, 300)).toEqual({ x: 0, y: 0 });
    expect(clampChatPanelSize(100, 2000, 500, 100, 1000, 800)).toEqual({ width: 280, height: 692 });
    expect(clampChatPanelSize(900, 100, 500, 700, 1000, 800)).toEqual({ width: 492, height: 260 });
  });

  it.each([
    ['west edge past the minimum stops at 280 with the east edge fixed', 'w', 200, 0, { x: 140, y: 100, width: 280, height: 420 }],
    ['west edge outwards grows to the left', 'w', -50, 0, { x: 50, y: 100, width: 370, height: 420 }],
    ['north-west corner', 'nw', -20, -30, { x: 80, y: 70, width: 340, height: 450 }],
    ['south-east corner stops at the container', 'se', 2000, 2000, { x: 100, y: 100, width: 892, height: 692 }],
    ['north edge past the minimum keeps the south edge', 'n', 0, 300, { x: 100, y: 260, width: 320, height: 260 }],
  ] as const)('resize: %s', (_name, handle, dx, dy, box) => {
    expect(resizeChatPanel(handle, { x: 100, y: 100, width: 320, height: 420 }, dx, dy, { width: 1000, height: 800 })).toEqual(box);
  });
});

describe('a free place for the first bubble', () => {
  const view = { width: 800, height: 600 };
  const bubble = { width: 110, height: 36 };
  const rect = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });
  it.each([
    ['an empty view: the lower left corner', [], { x: 16, y: 548 }],
    ['a card in the lower left: further along the bottom edge', [rect(20, 500, 200, 80)], { x: 232, y: 548 }],
    ['the bottom edge taken: the upper left corner', [rect(0, 520, 800, 80)], { x: 16, y: 16 }],
    ['a toolbar below and a card above: along the bottom edge, clear of the toolbar', [rect(10, 540, 300, 50), rect(0, 0, 400, 120)], { x: 320, y: 548 }],
    ['the left edge upwards when both edges are taken; a card within the margin counts', [rect(133, 540, 20, 20), rect(0, 0, 800, 60), rect(140, 400, 660, 200)], { x: 16, y: 492 }],
  ])('%s', (_name, obstacles, spot) => {
    const found = freeChatBubbleSpot(view, bubble, obstacles)!;
    expect(found).toEqual(spot);
    for (const o of obstacles) {
      const apart = found.x + bubble.width + 8 <= o.x || o.x + o.width + 8 <= found.x || found.y + bubble.height + 8 <= o.y || o.y + o.height + 8 <= found.y;
      expect(apart).toBe(true);
    }
  });

  it('gives up when every place is taken or the view is too small', () => {
    expect(freeChatBubbleSpot(view, bubble, [rect(0, 0, 800, 600)])).toBeNull();
    expect(freeChatBubbleSpot({ width: 100, height: 600 }, bubble, [])).toBeNull();
  });
});
