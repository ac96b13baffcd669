/**
 * Where the floating AI chat sits over the canvas and how big it is: the
 * remembered state, and the clamps that keep it inside its container.
 */
export const CHAT_PANEL_KEY = 'quillmark:aiChatPanel';
export const CHAT_PANEL_DEFAULT = { width: 320, height: 420 } as const;
export const CHAT_PANEL_MIN = { width: 280, height: 260 } as const;
export const CHAT_BUBBLE_SIZE = { width: 112, height: 40 } as const;
export const CHAT_PANEL_MARGIN = 8;

export interface AiChatPanelState {
  x: number;
  y: number;
  width: number;
  height: number;
  collapsed: boolean;
}

export type ResizeHandle = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';
export const RESIZE_HANDLES: readonly ResizeHandle[] = ['n', 's', 'e', 'w', 'ne', 'nw', 'se', 'sw'];

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function loadChatPanelState(): AiChatPanelState | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(localStorage.getItem(CHAT_PANEL_KEY) ?? 'null');
  } catch {
    return null;
  }
  if (parsed === null || typeof parsed !== 'object') return null;
  const s = parsed as Record<string, unknown>;
  if (!isNumber(s.x) || !isNumber(s.y) || typeof s.collapsed !== 'boolean') return null;
  return {
    x: s.x,
    y: s.y,
    width: isNumber(s.width) && s.width >= CHAT_PANEL_MIN.width ? s.width : CHAT_PANEL_DEFAULT.width,
    height: isNumber(s.height) && s.height >= CHAT_PANEL_MIN.height ? s.height : CHAT_PANEL_DEFAULT.height,
    collapsed: s.collapsed,
  };
}

export function saveChatPanelState(state: AiChatPanelState): void {
  try {
    localStorage.setItem(CHAT_PANEL_KEY, JSON.stringify(state));
  } catch {
    // Placement is a convenience; a failed write is not worth a message.
  }
}

/** Between the margins; when the panel is wider than the room the upper bound wins. */
const between = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

export function clampChatPanelPosition(x: number, y: number, width: number, height: number, containerWidth: number, containerHeight: number) {
  return {
    x: between(x, CHAT_PANEL_MARGIN, Math.max(0, containerWidth - width - CHAT_PANEL_MARGIN)),
    y: between(y, CHAT_PANEL_MARGIN, Math.max(0, containerHeight - height - CHAT_PANEL_MARGIN)),
  };
}

export function clampChatPanelSize(width: number, height: number, x: number, y: number, containerWidth: number, containerHeight: number) {
  return {
    width: between(width, CHAT_PANEL_MIN.width, Math.max(CHAT_PANEL_MIN.width, containerWidth - x - CHAT_PANEL_MARGIN)),
    height: between(height, CHAT_PANEL_MIN.height, Math.max(CHAT_PANEL_MIN.height, containerHeight - y - CHAT_PANEL_MARGIN)),
  };
}

export function defaultChatPanelPosition(containerHeight: number) {
  return { x: 16, y: Math.max(16, containerHeight - CHAT_PANEL_DEFAULT.height - 16) };
}

/**
 * The panel after dragging a resize handle by (dx, dy) from its start box:
 * west and north handles move the near edge and keep the far edge put.
 */
export function resizeChatPanel(
  handle: ResizeHandle,
  start: { x: number; y: number; width: number; height: number },
  dx: number,
  dy: number,
  container: { width: number; height: number },
) {
  let { x, y, width, height } = start;
  if (handle.includes('e')) width += dx;
  if (handle.includes('w')) { width -= dx; x += dx; }
  if (handle.includes('s')) height += dy;
  if (handle.includes('n')) { height -= dy; y += dy; }
  const size = clampChatPanelSize(width, height, x, y, container.width, container.height);
  if (handle.includes('w')) x = start.x + start.width - size.width;
  if (handle.includes('n')) y = start.y + start.height - size.height;
  const position = clampChatPanelPosition(x, y, size.width, size.height, container.width, container.height);
  return { ...position, ...size };
}

export interface ChatRect { x: number; y: number; width: number; height: number }

const overlaps = (a: ChatRect, b: ChatRect, gap: number) =>
  a.x < b.x + b.width + gap && b.x < a.x + a.width + gap && a.y < b.y + b.height + gap && b.y < a.y + a.height + gap;

/**
 * A place for the collapsed bubble where it covers none of `obstacles` (the
 * cards and controls of the view, in container pixels): the lower and then
 * the upper left corner, else along the bottom and top edges, else along
 * the left and right edges. Null when every place is taken.
 */
export function freeChatBubbleSpot(container: { width: number; height: number }, bubble: { width: number; height: number }, obstacles: readonly ChatRect[]): { x: number; y: number } | null {
  const inset = 16;
  const left = inset;
  const right = container.width - bubble.width - inset;
  const top = inset;
  const bottom = container.height - bubble.height - inset;
  if (right < left || bottom < top) return null;
  const step = 8;
  const candidates: { x: number; y: number }[] = [];
  for (const y of [bottom, top]) for (let x = left; x <= right; x += step) candidates.push({ x, y });
  for (const x of [left, right]) for (let y = bottom - step; y > top; y -= step) candidates.push({ x, y });
  return candidates.find((c) => !obstacles.some((o) => overlaps({ ...c, ...bubble }, o, CHAT_PANEL_MARGIN))) ?? null;
}
