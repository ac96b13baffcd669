/**
 * Story board actions: cards, threads and board connections. Every action
 * checks its arguments first and does nothing at all when a check fails.
 */
import { makeId, nowIso } from '@/lib/model/ids';
import { isPlainObject } from '@/lib/model/records';
import { isCalendarDate, isClockTime } from '@/lib/model/timeline';
import { STORY_CARD_KINDS, STORY_SIDE_HANDLES, type Project, type StoryCard, type StoryBoardConnection } from '@/lib/model/types';
import { canConnectStoryCards, nextStoryGridPosition, sortStoryCards } from '@/lib/story/board';
import {
  appendStoryThread,
  moveStoryCardInTree,
  newStoryCard,
  patchStoryThread,
  placeStoryCard,
  removeStoryCardKeepChildren,
  removeStoryThread,
  reorderStoryThreadList,
  withFilteredThreadIds,
  type StoryPlacement,
  type StoryTreeMove,
} from '@/lib/story/storyTree';
import type { StoreContext } from './projectStoreTypes';

export interface StoryCardPatch {
  kind?: unknown;
  title?: unknown;
  summary?: unknown;
  content?: unknown;
  color?: unknown;
  timelineStartDate?: unknown;
  timelineEndDate?: unknown;
  timelineStartTime?: unknown;
  timelineEndTime?: unknown;
  timelineLabel?: unknown;
  threadIds?: unknown;
}

export interface StoryActions {
  createStoryCard(parentId?: string | null): string | null;
  updateStoryCard(cardId: string, patch: StoryCardPatch): void;
  moveStoryCard(cardId: string, direction: StoryTreeMove): void;
  moveStoryCardTo(cardId: string, targetId: string, position: StoryPlacement): void;
  deleteStoryCard(cardId: string): void;
  updateStoryCardBoardPosition(cardId: string, position: { x: number; y: number }): void;
  updateStoryCardBoardPositions(entries: { id: string; position: { x: number; y: number } }[]): void;
  updateStoryCardBoardSize(cardId: string, size?: { width: number; height: number } | null): void;
  setStoryCardSketchLink(cardId: string, sketchId?: string | null): void;
  setStoryCardFlowLink(cardId: string, flowId?: string | null): void;
  createStoryThread(name?: string, color?: string): string | null;
  updateStoryThread(threadId: string, patch: { name?: unknown; color?: unknown }): void;
  reorderStoryThreads(from: number, to: number): void;
  deleteStoryThread(threadId: string): void;
  createStoryBoardConnection(sourceCardId: string, targetCardId: string, sourceHandle?: string, targetHandle?: string): void;
  deleteStoryBoardConnection(connectionId: string): void;
}

const TREE_MOVES: readonly string[] = ['up', 'down', 'indent', 'outdent'];
const PLACEMENTS: readonly string[] = ['before', 'after', 'inside'];

const isFinitePoint = (p: unknown): p is { x: number; y: number } =>
  isPlainObject(p) && typeof p.x === 'number' && Number.isFinite(p.x) && typeof p.y === 'number' && Number.isFinite(p.y);

const withCards = (project: Project, storyCards: StoryCard[]): Project => ({ ...project, data: { ...project.data, storyCards } });

/** The card after an update, or null when the update is refused or leaves the card inconsistent. */
export function applyStoryCardPatch(card: StoryCard, patch: unknown, project: Project, now: string): StoryCard | null {
  if (!isPlainObject(patch)) return null;
  const has = (key: string) => Object.hasOwn(patch, key);
  const accepted: Record<string, unknown> = {};
  if (has('kind') && (STORY_CARD_KINDS as readonly unknown[]).includes(patch.kind)) accepted.kind = patch.kind;
  for (const key of ['title', 'summary', 'content', 'color', 'timelineLabel']) {
    if (has(key) && typeof patch[key] === 'string') accepted[key] = patch[key];
  }
  for (const key of ['timelineStartDate', 'timelineEndDate']) {
    if (has(key) && (patch[key] === '' || isCalendarDate(patch[key]))) accepted[key] = patch[key];
  }
  for (const key of ['timelineStartTime', 'timelineEndTime']) {
    if (!has(key)) continue;
    if (patch[key] === '' || isClockTime(patch[key])) accepted[key] = patch[key];
    else return null; // an invalid time refuses the whole update
  }
  if (has('threadIds') && Array.isArray(patch.threadIds) && patch.threadIds.every((id) => typeof id === 'string')) {
    accepted.threadIds = patch.threadIds;
  }
  if (Object.keys(accepted).length === 0) return null;

  const next = { ...card, ...accepted } as StoryCard & Record<string, unknown>;
  if (typeof accepted.title === 'string') next.title = accepted.title.trim() || 'Untitled story card';
  next.updatedAt = now;
  if (accepted.timelineStartDate === '') {
    delete next.timelineStartDate;
    delete next.timelineEndDate;
    delete next.timelineStartTime;
    delete next.timelineEndTime;
  } else if (accepted.timelineEndDate === '') {
    delete next.timelineEndDate;
    delete next.timelineEndTime;
  }
  if (accepted.timelineStartTime === '') {
    delete next.timelineStartTime;
    delete next.timelineEndTime;
  } else if (accepted.timelineEndTime === '') {
    delete next.timelineEndTime;
  }
  if (accepted.timelineLabel === '') delete next.timelineLabel;

  const start = next.timelineStartDate;
  const end = next.timelineEndDate;
  const startTime = next.timelineStartTime;
  const endTime = next.timelineEndTime;
  if (end !== undefined && (!isCalendarDate(start) || end < start)) return null;
  if (startTime !== undefined && (!isCalendarDate(start) || !isClockTime(startTime))) return null;
  if (endTime !== undefined && (!isClockTime(startTime) || !isClockTime(endTime))) return null;
  if (startTime !== undefined && endTime !== undefined && (end === undefined || end === start) && endTime < startTime) {
    return null;
  }
  const threadIds = (accepted.threadIds as string[] | undefined) ?? card.threadIds;
  return withFilteredThreadIds(next, threadIds, project.data.storyThreads);
}

export function createStoryActions(ctx: StoreContext): StoryActions {
  const project = () => ctx.getState().currentProject;
  const findCard = (id: unknown) =>
    typeof id === 'string' ? project()?.data.storyCards.find((c) => c.id === id) : undefined;
  const replaceCard = (p: Project, card: StoryCard) =>
    withCards(p, p.data.storyCards.map((c) => (c.id === card.id ? card : c)));

  return {
    createStoryCard(parentId) {
      const p = project();
      if (!p) return null;
      const parent = parentId === undefined || parentId === null || parentId === '' ? null : parentId;
      if (parent !== null && !findCard(parent)) return null;
      const card: StoryCard = {
        ...newStoryCard(nowIso(), parent),
        boardPosition: nextStoryGridPosition(p.data.storyCards),
      };
      const ok = ctx.commit((current) => {
        // Siblings in their order, the new card last, renumbered from 0.
        const siblings = sortStoryCards(current.data.storyCards.filter((c) => (c.parentId ?? null) === parent));
        const orders = new Map<string, number>(siblings.map((c, i) => [c.id, i]));
        orders.set(card.id, siblings.length);
        const cards = [...current.data.storyCards, card].map((c) => {
          const order = orders.get(c.id);
          return order !== undefined && c.order !== order ? { ...c, order } : c;
        });
        return withCards(current, cards);
      });
      return ok ? card.id : null;
    },

    updateStoryCard(cardId, patch) {
      const p = project();
      const card = findCard(cardId);
      if (!p || !card) return;
      const next = applyStoryCardPatch(card, patch, p, nowIso());
      if (!next) return;
      ctx.commit((current) => replaceCard(current, next));
    },

    moveStoryCard(cardId, direction) {
      if (!findCard(cardId) || !TREE_MOVES.includes(direction)) return;
      ctx.commit((current) => withCards(current, moveStoryCardInTree(current.data.storyCards, cardId, direction)));
    },

    moveStoryCardTo(cardId, targetId, position) {
      if (!findCard(cardId) || !findCard(targetId) || !PLACEMENTS.includes(position)) return;
      ctx.commit((current) => withCards(current, placeStoryCard(current.data.storyCards, cardId, targetId, position)));
    },

    deleteStoryCard(cardId) {
      if (!findCard(cardId)) return;
      ctx.commit((current) => ({
        ...current,
        data: {
          ...current.data,
          storyCards: removeStoryCardKeepChildren(current.data.storyCards, cardId),
          storyBoardConnections: current.data.storyBoardConnections.filter(
            (c) => c.sourceCardId !== cardId && c.targetCardId !== cardId,
          ),
        },
      }));
    },

    updateStoryCardBoardPosition(cardId, position) {
      const card = findCard(cardId);
      if (!card || !isFinitePoint(position)) return;
      const next = { ...card, boardPosition: { x: position.x, y: position.y }, updatedAt: nowIso() };
      ctx.commit((current) => replaceCard(current, next));
    },

    updateStoryCardBoardPositions(entries) {
      if (!Array.isArray(entries) || entries.length === 0) return;
      const ids = new Set<string>();
      for (const entry of entries) {
        if (!isPlainObject(entry) || typeof entry.id !== 'string' || ids.has(entry.id)) return;
        if (!findCard(entry.id) || !isFinitePoint(entry.position)) return;
        ids.add(entry.id);
      }
      const now = nowIso();
      const positions = new Map(entries.map((e) => [e.id, { x: e.position.x, y: e.position.y }]));
      ctx.commit((current) =>
        withCards(
          current,
          current.data.storyCards.map((c) =>
            positions.has(c.id) ? { ...c, boardPosition: positions.get(c.id)!, updatedAt: now } : c,
          ),
        ),
      );
    },

    updateStoryCardBoardSize(cardId, size) {
      const card = findCard(cardId);
      if (!card) return;
      const next = { ...card, updatedAt: nowIso() };
      if (size === undefined || size === null) {
        delete next.boardSize;
      } else {
        if (!isPlainObject(size)) return;
        const { width, height } = size;
        if (typeof width !== 'number' || typeof height !== 'number') return;
        if (!Number.isFinite(width) || !Number.isFinite(height) || width < 180 || height < 100) return;
        next.boardSize = { width, height };
      }
      ctx.commit((current) => replaceCard(current, next));
    },

    setStoryCardSketchLink(cardId, sketchId) {
      const p = project();
      const card = findCard(cardId);
      if (!p || !card) return;
      const clear = sketchId === undefined || sketchId === null || sketchId === '';
      if (!clear && (typeof sketchId !== 'string' || !Object.hasOwn(p.data.sketches, sketchId))) return;
      const next = { ...card, updatedAt: nowIso() };
      if (clear) delete next.linkedSketchId;
      else next.linkedSketchId = sketchId as string;
      ctx.commit((current) => replaceCard(current, next));
    },

    setStoryCardFlowLink(cardId, flowId) {
      const p = project();
      const card = findCard(cardId);
      if (!p || !card) return;
      const clear = flowId === undefined || flowId === null || flowId === '';
      if (!clear && (typeof flowId !== 'string' || !Object.hasOwn(p.data.flows, flowId))) return;
      const next = { ...card, updatedAt: nowIso() };
      if (clear) delete next.linkedFlowId;
      else next.linkedFlowId = flowId as string;
      ctx.commit((current) => replaceCard(current, next));
    },

    createStoryThread(name, color) {
      if (!project()) return null;
      const thread = {
        id: makeId('story-thread'),
        name: typeof name === 'string' ? name : '',
        color: typeof color === 'string' ? color : '',
        order: 0,
      };
      const ok = ctx.commit((current) => ({
        ...current,
        data: { ...current.data, storyThreads: appendStoryThread(current.data.storyThreads, thread) },
      }));
      return ok ? thread.id : null;
    },

    updateStoryThread(threadId, patch) {
      const p = project();
      if (!p || typeof threadId !== 'string' || !p.data.storyThreads.some((t) => t.id === threadId)) return;
      if (!isPlainObject(patch)) return;
      const hasName = typeof patch.name === 'string';
      const hasColor = Object.hasOwn(patch, 'color') && (patch.color === undefined || typeof patch.color === 'string');
      if (!hasName && !hasColor) return;
      const clean: { name?: unknown; color?: unknown } = {};
      if (hasName) clean.name = patch.name;
      if (hasColor) clean.color = patch.color;
      ctx.commit((current) => ({
        ...current,
        data: { ...current.data, storyThreads: patchStoryThread(current.data.storyThreads, threadId, clean) },
      }));
    },

    reorderStoryThreads(from, to) {
      if (!project() || !Number.isInteger(from) || !Number.isInteger(to)) return;
      ctx.commit((current) => ({
        ...current,
        data: { ...current.data, storyThreads: reorderStoryThreadList(current.data.storyThreads, from, to) },
      }));
    },

    deleteStoryThread(threadId) {
      const p = project();
      if (!p || typeof threadId !== 'string' || !p.data.storyThreads.some((t) => t.id === threadId)) return;
      ctx.commit((current) => {
        const { threads, cards } = removeStoryThread(current.data.storyThreads, current.data.storyCards, threadId);
        return { ...current, data: { ...current.data, storyThreads: threads, storyCards: cards } };
      });
    },

    createStoryBoardConnection(sourceCardId, targetCardId, sourceHandle, targetHandle) {
      const p = project();
      if (!p || typeof sourceCardId !== 'string' || typeof targetCardId !== 'string') return;
      if (!canConnectStoryCards(p.data.storyCards, p.data.storyBoardConnections, sourceCardId, targetCardId)) return;
      const connection: StoryBoardConnection = { id: makeId('story-connection'), sourceCardId, targetCardId };
      // Handles are kept only when they are one of the four sides; the board draws nothing else.
      if (sourceHandle !== undefined && (STORY_SIDE_HANDLES as readonly unknown[]).includes(sourceHandle)) {
        connection.sourceHandle = sourceHandle as StoryBoardConnection['sourceHandle'];
      }
      if (targetHandle !== undefined && (STORY_SIDE_HANDLES as readonly unknown[]).includes(targetHandle)) {
        connection.targetHandle = targetHandle as StoryBoardConnection['targetHandle'];
      }
      ctx.commit((current) => ({
        ...current,
        data: { ...current.data, storyBoardConnections: [...current.data.storyBoardConnections, connection] },
      }));
    },

    deleteStoryBoardConnection(connectionId) {
      const p = project();
      if (!p || typeof connectionId !== 'string') return;
      if (!p.data.storyBoardConnections.some((c) => c.id === connectionId)) return;
      ctx.commit((current) => ({
        ...current,
        data: {
          ...current.data,
          storyBoardConnections: current.data.storyBoardConnections.filter((c) => c.id !== connectionId),
        },
      }));
    },
  };
}
