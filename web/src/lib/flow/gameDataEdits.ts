/** The rules the puzzle, inventory and timer editors apply to what is typed. */
import { defaultPuzzleData } from '@/lib/model/defaults';
import type { Entity, EntityTemplate, PuzzleData, PuzzleRequirement } from '@/lib/model/types';

export const isItemTemplate = (t: Pick<EntityTemplate, 'name'>) => typeof t.name === 'string' && t.name.toLowerCase() === 'item';

/** Entities of every template named "item" in any case (puzzle requirements). */
export function itemEntities(entities: readonly Entity[], templates: readonly EntityTemplate[]): Entity[] {
  const ids = new Set(templates.filter(isItemTemplate).map((t) => t.id));
  return ids.size === 0 ? [] : entities.filter((e) => ids.has(e.templateId));
}

/** The template the inventory item picker is limited to: the first named "item"; none means all. */
export function inventoryItemTemplateId(templates: readonly EntityTemplate[]): string | undefined {
  return templates.find(isItemTemplate)?.id;
}

export function storedPuzzle(stored: unknown): PuzzleData {
  const base = defaultPuzzleData();
  if (!stored || typeof stored !== 'object') return base;
  const merged = { ...base, ...(stored as Partial<PuzzleData>) };
  if (!Array.isArray(merged.requirements)) merged.requirements = [];
  return merged;
}

/** The puzzle with one more requirement; the same record when kind and id are already required. */
export function withRequirement(puzzle: PuzzleData, kind: PuzzleRequirement['kind'], id: string): PuzzleData {
  if (!id || puzzle.requirements.some((r) => r.kind === kind && r.id === id)) return puzzle;
  return { ...puzzle, requirements: [...puzzle.requirements, { kind, id }] };
}

/** A requirement quantity: the whole part of the number, at least 1. */
export function requirementQuantity(text: string): number {
  const n = Math.trunc(Number(text));
  return text.trim() === '' || !Number.isFinite(n) || n < 1 ? 1 : n;
}

/** An inventory quantity: as typed (fractions stay), at least 1. */
export function inventoryQuantity(text: string): number {
  const n = Number(text);
  return text.trim() === '' || !Number.isFinite(n) || n < 1 ? 1 : n;
}

/** A timer duration: as typed, never negative. */
export function timerDuration(text: string): number {
  const n = Number(text);
  return text.trim() === '' || !Number.isFinite(n) || n < 0 ? 0 : n;
}

/** The seconds a timed choice waits: as typed, at least 1. */
export const choiceLimitSeconds = inventoryQuantity;

export const TIMED_CHOICE_DEFAULT_SECONDS = 5;
