/** Per-kind card styles and the card kind menu, shared by the project tree and the flow canvas. */
import {
  Boxes,
  Folder,
  Layers,
  ListChecks,
  LogOut,
  MessageSquare,
  Package,
  Puzzle,
  Search,
  Split,
  StickyNote,
  Timer,
  Volume2,
  Waypoints,
  Wrench,
  Zap,
  type LucideIcon,
} from 'lucide-react';
import type { FlowNodeKind } from '@/lib/model';

export interface CardKindStyle {
  icon: LucideIcon;
  /** Colour of the bar on the card's left edge. */
  bar: string;
  /** Colour of the kind dot. */
  dot: string;
}

// Palette shades (500/400 etc.) as hex values.
const palette = {
  indigo500: '#6366f1',
  indigo400: '#818cf8',
  sky500: '#0ea5e9',
  sky400: '#38bdf8',
  amber500: '#f59e0b',
  amber400: '#fbbf24',
  emerald500: '#10b981',
  emerald400: '#34d399',
  fuchsia500: '#d946ef',
  fuchsia400: '#e879f9',
  orange500: '#f97316',
  orange400: '#fb923c',
  teal500: '#14b8a6',
  teal400: '#2dd4bf',
  rose700: '#be123c',
  rose500: '#f43f5e',
  yellow500: '#eab308',
  yellow400: '#facc15',
  lime600: '#65a30d',
  lime500: '#84cc16',
  cyan600: '#0891b2',
  cyan400: '#22d3ee',
  violet500: '#8b5cf6',
  violet400: '#a78bfa',
  slate500: '#64748b',
  slate400: '#94a3b8',
};

export const CARD_KIND_STYLES: Readonly<Record<FlowNodeKind, CardKindStyle>> = {
  flow: { icon: Folder, bar: palette.indigo500, dot: palette.indigo400 },
  dialogue: { icon: MessageSquare, bar: palette.sky500, dot: palette.sky400 },
  condition: { icon: Split, bar: palette.amber500, dot: palette.amber400 },
  instruction: { icon: Wrench, bar: palette.emerald500, dot: palette.emerald400 },
  hub: { icon: Waypoints, bar: palette.fuchsia500, dot: palette.fuchsia400 },
  task: { icon: ListChecks, bar: palette.orange500, dot: palette.orange400 },
  clue: { icon: Search, bar: palette.teal500, dot: palette.teal400 },
  puzzle: { icon: Puzzle, bar: palette.rose700, dot: palette.rose500 },
  trigger: { icon: Zap, bar: palette.yellow500, dot: palette.yellow400 },
  inventory: { icon: Package, bar: palette.lime600, dot: palette.lime500 },
  timer: { icon: Timer, bar: palette.cyan600, dot: palette.cyan400 },
  audio: { icon: Volume2, bar: palette.violet500, dot: palette.violet400 },
  group: { icon: Layers, bar: palette.slate500, dot: palette.slate400 },
  note: { icon: StickyNote, bar: palette.amber500, dot: palette.amber500 },
  outputPin: { icon: LogOut, bar: palette.emerald500, dot: palette.emerald400 },
};

export function cardKindStyle(kind: string): CardKindStyle {
  return CARD_KIND_STYLES[kind as FlowNodeKind] ?? { icon: Boxes, bar: palette.slate500, dot: palette.slate400 };
}

/** The story card kinds, in menu order: what a new card or a change of kind offers. */
export const STORY_CARD_KINDS: readonly FlowNodeKind[] = [
  'flow',
  'task',
  'clue',
  'puzzle',
  'dialogue',
  'trigger',
  'inventory',
  'timer',
  'audio',
  'condition',
  'instruction',
  'hub',
];

/** Kinds offered for a new card, in menu order; output pins only inside an inner flow; never a group. */
export function cardKindMenu(insideInnerFlow: boolean): FlowNodeKind[] {
  const kinds: FlowNodeKind[] = [...STORY_CARD_KINDS];
  if (insideInnerFlow) kinds.push('outputPin');
  kinds.push('note');
  return kinds;
}
