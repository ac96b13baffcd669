/** How often the project refers to each entity, and on which sketches an entity is stamped. */
import type { Project, Sketch } from '@/lib/model/types';

/**
 * One per occurrence of a non-empty id: inventory-linked variables, other
 * entities' reference lists, and cards' speakers (both forms), inventory
 * changes and entity requirements of puzzles.
 */
export function countEntityUsage(project: Project): Map<string, number> {
  const counts = new Map<string, number>();
  const add = (id: unknown) => {
    if (typeof id === 'string' && id !== '') counts.set(id, (counts.get(id) ?? 0) + 1);
  };
  for (const variable of project.data.variables) {
    if (variable.source?.kind === 'inventory_link') add(variable.source.entityId);
  }
  const referenceKeys = new Map(
    project.data.entityTemplates.map((t) => [t.id, t.fields.filter((f) => f.type === 'entityReferenceList').map((f) => f.key)]),
  );
  for (const entity of project.data.entities) {
    for (const key of referenceKeys.get(entity.templateId) ?? []) {
      const list = Object.hasOwn(entity.data, key) ? entity.data[key] : undefined;
      if (Array.isArray(list)) list.forEach(add);
    }
  }
  for (const key of Object.keys(project.data.flows)) {
    for (const node of project.data.flows[key].nodes ?? []) {
      const data = node.data ?? {};
      add(data.speakerEntityId);
      if (Array.isArray(data.speakerEntityIds)) data.speakerEntityIds.forEach(add);
      add(data.inventory?.entityId);
      const requirements = data.puzzle?.requirements;
      if (Array.isArray(requirements)) for (const r of requirements) if (r?.kind === 'entity') add(r.id);
    }
  }
  return counts;
}

export interface EntitySketchAppearance {
  sketchId: string;
  name: string;
  count: number;
}

const nameCollator = new Intl.Collator();

export function entitySketchAppearances(sketches: Readonly<Record<string, Sketch>>, entityId: string): EntitySketchAppearance[] {
  const result: EntitySketchAppearance[] = [];
  for (const id of Object.keys(sketches)) {
    const sketch = sketches[id];
    let count = 0;
    for (const element of sketch.elements ?? []) if (element.kind === 'entity' && element.entityId === entityId) count += 1;
    if (count > 0) result.push({ sketchId: sketch.id ?? id, name: sketch.name ?? '', count });
  }
  return result.sort((a, b) => nameCollator.compare(a.name, b.name) || (a.sketchId < b.sketchId ? -1 : a.sketchId > b.sketchId ? 1 : 0));
}
