/** Entity template and entity actions. */
import { makeId } from '@/lib/model/ids';
import { isPlainObject, setOwn } from '@/lib/model/records';
import {
  coerceEntityData,
  defaultEntityData,
  makeEntityField,
  newEntity,
  newEntityTemplate,
  refreshGameplayTag,
  uniqueFieldKey,
} from '@/lib/model/entities';
import {
  ENTITY_FIELD_TYPES,
  type Entity,
  type EntityField,
  type EntityFieldType,
  type EntityTemplate,
  type EntityValue,
  type FlowGraph,
  type Project,
} from '@/lib/model/types';
import type { StoreContext } from './projectStoreTypes';
import { moveListItem } from './variableActions';

export interface EntityCsvRow {
  action: string;
  id?: string;
  data: Record<string, unknown>;
}

export interface EntityCsvImportResult {
  created: number;
  updated: number;
  firstEntityId?: string;
}

export interface EntityActions {
  addEntityTemplate(name?: string): string;
  updateEntityTemplateName(templateId: string, name: string): void;
  addEntityTemplateField(templateId: string, type?: EntityFieldType): void;
  updateEntityTemplateField(templateId: string, fieldKey: string, patch: Partial<EntityField>): void;
  removeEntityTemplateField(templateId: string, fieldKey: string): void;
  reorderEntityTemplateFields(templateId: string, from: number, to: number): void;
  reorderEntityTemplates(from: number, to: number): void;
  removeEntityTemplate(templateId: string): void;
  addEntity(templateId: string): string;
  updateEntityField(entityId: string, fieldKey: string, value: unknown): void;
  applyEntityData(entityId: string, partial: Record<string, unknown>): void;
  updateEntityImage(entityId: string, assetId: string): void;
  updateEntityColor(entityId: string, color: string): void;
  applyEntityCsvImport(templateId: string, rows: EntityCsvRow[]): EntityCsvImportResult;
  removeEntity(entityId: string): void;
  reorderEntitiesInTemplate(templateId: string, from: number, to: number): void;
}

const isFieldType = (t: unknown): t is EntityFieldType => (ENTITY_FIELD_TYPES as readonly unknown[]).includes(t);

/** Data merged with a change, coerced to the template, then the automatic tag refreshed. */
export function recomputeEntityData(
  template: EntityTemplate,
  entityId: string,
  previous: Record<string, unknown>,
  change: Record<string, unknown>,
): Record<string, EntityValue> {
  const merged: Record<string, unknown> = { ...previous };
  for (const key of Object.keys(change)) setOwn(merged, key, change[key]);
  const coerced = coerceEntityData(template, merged);
  return refreshGameplayTag(template, coerced, entityId, previous) as Record<string, EntityValue>;
}

function withoutSpeaker(flow: FlowGraph, entityId: string): FlowGraph {
  let changed = false;
  const nodes = flow.nodes.map((node) => {
    const data = node.data;
    const cast = Array.isArray(data.speakerEntityIds) && data.speakerEntityIds.length > 0
      ? data.speakerEntityIds
      : typeof data.speakerEntityId === 'string'
        ? [data.speakerEntityId]
        : [];
    if (!cast.includes(entityId)) return node;
    changed = true;
    const rest = cast.filter((id) => id !== entityId);
    const next = { ...data };
    if (rest.length > 0) {
      next.speakerEntityIds = rest;
      next.speakerEntityId = rest[0];
    } else {
      delete next.speakerEntityIds;
      delete next.speakerEntityId;
    }
    return { ...node, data: next };
  });
  return changed ? { ...flow, nodes } : flow;
}

export function createEntityActions(ctx: StoreContext): EntityActions {
  const project = () => ctx.getState().currentProject;
  const findTemplate = (id: unknown, p = project()) =>
    typeof id === 'string' ? p?.data.entityTemplates.find((t) => t.id === id) : undefined;
  const findEntity = (id: unknown, p = project()) =>
    typeof id === 'string' ? p?.data.entities.find((e) => e.id === id) : undefined;
  const setTemplates = (p: Project, entityTemplates: EntityTemplate[], entities = p.data.entities): Project => ({
    ...p,
    data: { ...p.data, entityTemplates, entities },
  });
  const patchEntity = (p: Project, id: string, fn: (e: Entity) => Entity): Project => ({
    ...p,
    data: { ...p.data, entities: p.data.entities.map((e) => (e.id === id ? fn(e) : e)) },
  });

  return {
    addEntityTemplate(name) {
      if (!project()) return '';
      const trimmed = typeof name === 'string' ? name.trim() : '';
      const template = newEntityTemplate(trimmed || 'New template');
      return ctx.commit((p) => setTemplates(p, [...p.data.entityTemplates, template])) ? template.id : '';
    },

    updateEntityTemplateName(templateId, name) {
      if (!findTemplate(templateId) || typeof name !== 'string') return;
      ctx.commit((p) => setTemplates(p, p.data.entityTemplates.map((t) => (t.id === templateId ? { ...t, name } : t))));
    },

    addEntityTemplateField(templateId, type = 'string') {
      const template = findTemplate(templateId);
      if (!template || !isFieldType(type)) return;
      const field = makeEntityField(uniqueFieldKey(template.fields), 'New field', type);
      const value = defaultEntityData({ ...template, fields: [field] })[field.key];
      ctx.commit((p) =>
        setTemplates(
          p,
          p.data.entityTemplates.map((t) => (t.id === templateId ? { ...t, fields: [...t.fields, field] } : t)),
          p.data.entities.map((e) => {
            if (e.templateId !== templateId) return e;
            const data = { ...e.data };
            setOwn(data, field.key, structuredClone(value));
            return { ...e, data };
          }),
        ),
      );
    },

    updateEntityTemplateField(templateId, fieldKey, patch) {
      const template = findTemplate(templateId);
      if (!template || !isPlainObject(patch)) return;
      const index = template.fields.findIndex((f) => f.key === fieldKey);
      if (index < 0) return;
      const field = { ...template.fields[index], ...(patch as Partial<EntityField>) };
      if (typeof field.key !== 'string' || field.key === '' || typeof field.label !== 'string' || !isFieldType(field.type)) return;
      if (field.options !== undefined && !(Array.isArray(field.options) && field.options.every((o) => typeof o === 'string'))) return;
      if (template.fields.some((f, i) => i !== index && f.key === field.key)) return;
      const fields = template.fields.slice();
      fields[index] = field;
      const changed: EntityTemplate = { ...template, fields };
      ctx.commit((p) =>
        setTemplates(
          p,
          p.data.entityTemplates.map((t) => (t.id === templateId ? changed : t)),
          p.data.entities.map((e) => {
            if (e.templateId !== templateId) return e;
            const data: Record<string, unknown> = { ...e.data };
            if (field.key !== fieldKey && Object.hasOwn(data, fieldKey)) {
              setOwn(data, field.key, data[fieldKey]);
              delete data[fieldKey];
            }
            return { ...e, data: coerceEntityData(changed, data) };
          }),
        ),
      );
    },

    removeEntityTemplateField(templateId, fieldKey) {
      const template = findTemplate(templateId);
      if (!template || !template.fields.some((f) => f.key === fieldKey)) return;
      ctx.commit((p) =>
        setTemplates(
          p,
          p.data.entityTemplates.map((t) => (t.id === templateId ? { ...t, fields: t.fields.filter((f) => f.key !== fieldKey) } : t)),
          p.data.entities.map((e) => {
            if (e.templateId !== templateId || !Object.hasOwn(e.data, fieldKey)) return e;
            const data = { ...e.data };
            delete data[fieldKey];
            return { ...e, data };
          }),
        ),
      );
    },

    reorderEntityTemplateFields(templateId, from, to) {
      const template = findTemplate(templateId);
      const fields = template && moveListItem(template.fields, from, to);
      if (!fields) return;
      ctx.commit((p) => setTemplates(p, p.data.entityTemplates.map((t) => (t.id === templateId ? { ...t, fields } : t))));
    },

    reorderEntityTemplates(from, to) {
      const p = project();
      const templates = p && moveListItem(p.data.entityTemplates, from, to);
      if (!templates) return;
      ctx.commit((cur) => setTemplates(cur, templates));
    },

    removeEntityTemplate(templateId) {
      if (!findTemplate(templateId)) return;
      ctx.commit((p) =>
        setTemplates(
          p,
          p.data.entityTemplates.filter((t) => t.id !== templateId),
          p.data.entities.filter((e) => e.templateId !== templateId),
        ),
      );
    },

    addEntity(templateId) {
      const template = findTemplate(templateId);
      if (!template) return '';
      const entity = newEntity(template);
      return ctx.commit((p) => ({ ...p, data: { ...p.data, entities: [...p.data.entities, entity] } })) ? entity.id : '';
    },

    updateEntityField(entityId, fieldKey, value) {
      const entity = findEntity(entityId);
      const template = entity && findTemplate(entity.templateId);
      if (!entity || !template || typeof fieldKey !== 'string' || !template.fields.some((f) => f.key === fieldKey)) return;
      const change: Record<string, unknown> = {};
      setOwn(change, fieldKey, value);
      const data = recomputeEntityData(template, entity.id, entity.data, change);
      ctx.commit((p) => patchEntity(p, entity.id, (e) => ({ ...e, data })));
    },

    applyEntityData(entityId, partial) {
      const entity = findEntity(entityId);
      const template = entity && findTemplate(entity.templateId);
      if (!entity || !template || !isPlainObject(partial)) return;
      const data = recomputeEntityData(template, entity.id, entity.data, partial);
      ctx.commit((p) => patchEntity(p, entity.id, (e) => ({ ...e, data })));
    },

    updateEntityImage(entityId, assetId) {
      if (!findEntity(entityId) || typeof assetId !== 'string') return;
      const ok = ctx.commit((p) =>
        patchEntity(p, entityId, (e) => {
          const next = { ...e };
          if (assetId) next.imageAssetId = assetId;
          else delete next.imageAssetId;
          return next;
        }),
      );
      if (ok) void ctx.flushPendingSave().catch(() => undefined);
    },

    updateEntityColor(entityId, color) {
      if (!findEntity(entityId) || typeof color !== 'string') return;
      ctx.commit((p) =>
        patchEntity(p, entityId, (e) => {
          const next = { ...e };
          if (color) next.color = color;
          else delete next.color;
          return next;
        }),
      );
    },

    applyEntityCsvImport(templateId, rows) {
      const result: EntityCsvImportResult = { created: 0, updated: 0 };
      const template = findTemplate(templateId);
      if (!template || !Array.isArray(rows)) return result;
      const valid = rows.filter((r) => isPlainObject(r) && r.action !== 'error');
      const byId = new Map<string, EntityCsvRow>();
      for (const row of valid) if (typeof row.id === 'string' && row.id !== '') byId.set(row.id, row);
      const p = project()!;
      const used = new Set<string>();
      const entities = p.data.entities.map((entity) => {
        if (entity.templateId !== templateId || !byId.has(entity.id)) return entity;
        const row = byId.get(entity.id)!;
        used.add(entity.id);
        result.updated += 1;
        result.firstEntityId ??= entity.id;
        return { ...entity, data: recomputeEntityData(template, entity.id, entity.data, isPlainObject(row.data) ? row.data : {}) };
      });
      const added: Entity[] = [];
      const seenIds = new Set<string>();
      for (const row of valid) {
        const id = typeof row.id === 'string' && row.id !== '' ? row.id : undefined;
        if (id !== undefined) {
          // a later row with the same id replaced the earlier one
          if (byId.get(id) !== row || seenIds.has(id)) continue;
          seenIds.add(id);
          if (used.has(id)) continue;
        }
        const entityId = makeId('entity');
        const defaults = defaultEntityData(template);
        const merged: Record<string, unknown> = { ...defaults };
        const change = isPlainObject(row.data) ? row.data : {};
        for (const key of Object.keys(change)) setOwn(merged, key, change[key]);
        const data = refreshGameplayTag(template, coerceEntityData(template, merged), entityId) as Record<string, EntityValue>;
        added.push({ id: entityId, templateId, data });
        result.created += 1;
        result.firstEntityId ??= entityId;
      }
      if (result.created === 0 && result.updated === 0) return result;
      const ok = ctx.commit((cur) => ({ ...cur, data: { ...cur.data, entities: [...entities, ...added] } }));
      return ok ? result : { created: 0, updated: 0 };
    },

    removeEntity(entityId) {
      if (!findEntity(entityId)) return;
      ctx.commit((p) => {
        const flows: Record<string, FlowGraph> = {};
        let flowsChanged = false;
        for (const key of Object.keys(p.data.flows)) {
          const flow = p.data.flows[key];
          const next = withoutSpeaker(flow, entityId);
          if (next !== flow) flowsChanged = true;
          setOwn(flows, key, next);
        }
        const referenceKeys = new Map(
          p.data.entityTemplates.map((t) => [t.id, t.fields.filter((f) => f.type === 'entityReferenceList').map((f) => f.key)]),
        );
        const entities = p.data.entities
          .filter((e) => e.id !== entityId)
          .map((e) => {
            const keys = referenceKeys.get(e.templateId) ?? [];
            let data = e.data;
            for (const key of keys) {
              const list = data[key];
              if (Array.isArray(list) && list.includes(entityId)) {
                data = { ...data, [key]: list.filter((id) => id !== entityId) };
              }
            }
            return data === e.data ? e : { ...e, data };
          });
        return { ...p, data: { ...p.data, entities, flows: flowsChanged ? flows : p.data.flows } };
      });
    },

    reorderEntitiesInTemplate(templateId, from, to) {
      const p = project();
      if (!p || !findTemplate(templateId)) return;
      const own = p.data.entities.filter((e) => e.templateId === templateId);
      const moved = moveListItem(own, from, to);
      if (!moved) return;
      ctx.commit((cur) => {
        let i = 0;
        return {
          ...cur,
          data: { ...cur.data, entities: cur.data.entities.map((e) => (e.templateId === templateId ? moved[i++] : e)) },
        };
      });
    },
  };
}
