/** What the entity picker lists and where a card's help popover opens. */
import { entityDisplayName } from '@/lib/model/entities';
import type { Entity, EntityTemplate, Project } from '@/lib/model/types';

export interface EntityGroup {
  template: EntityTemplate;
  entities: Entity[];
}

/** The project's templates in order, each with its entities; templates without any are left out. */
export function entityGroupsByTemplate(project: Pick<Project, 'data'> | null | undefined): EntityGroup[] {
  if (!project) return [];
  const byTemplate = new Map<string, Entity[]>();
  for (const entity of project.data.entities) {
    const list = byTemplate.get(entity.templateId);
    if (list) list.push(entity);
    else byTemplate.set(entity.templateId, [entity]);
  }
  const groups: EntityGroup[] = [];
  for (const template of project.data.entityTemplates) {
    const entities = byTemplate.get(template.id);
    if (entities && entities.length > 0) groups.push({ template, entities });
  }
  return groups;
}

export function entityPickerLabel(entity: Entity, template: EntityTemplate | undefined): string {
  const name = entityDisplayName(entity, template);
  return template ? `${name} (${template.name})` : name;
}

export interface EntityFilter {
  templateId?: string;
  restrictToEntityIds?: readonly string[];
  excludeEntityIds?: readonly string[];
  filter?: string;
}

export function filterEntityGroups(groups: readonly EntityGroup[], options: EntityFilter): EntityGroup[] {
  const needle = (options.filter ?? '').trim().toLowerCase();
  const restrict = options.restrictToEntityIds ? new Set(options.restrictToEntityIds) : null;
  const exclude = new Set(options.excludeEntityIds ?? []);
  const out: EntityGroup[] = [];
  for (const group of groups) {
    if (options.templateId !== undefined && group.template.id !== options.templateId) continue;
    const entities = group.entities.filter((e) => {
      if (restrict && !restrict.has(e.id)) return false;
      if (exclude.has(e.id)) return false;
      return needle === '' || entityPickerLabel(e, group.template).toLowerCase().includes(needle);
    });
    if (entities.length > 0) out.push({ template: group.template, entities });
  }
  return out;
}

export const HELP_POPOVER_WIDTH = 288;
export const HELP_HOVER_DELAY_MS = 150;

/** Below the button, left-aligned, or right-aligned to it when the window would cut it off. */
export function helpPopoverPlace(button: { left: number; right: number; bottom: number }, windowWidth: number): { top: number; left: number } {
  const top = button.bottom + 6;
  if (button.left + HELP_POPOVER_WIDTH <= windowWidth - 8) return { top, left: button.left };
  return { top, left: Math.max(8, button.right - HELP_POPOVER_WIDTH) };
}

/**
 * Opening and closing on hover, each after a short delay; a new schedule
 * replaces the pending one, so passing from the button into the popover keeps
 * it open.
 */
export class HoverDelay {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly setOpen: (open: boolean) => void,
    private readonly delayMs = HELP_HOVER_DELAY_MS,
  ) {}

  schedule(open: boolean): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.setOpen(open);
    }, this.delayMs);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
