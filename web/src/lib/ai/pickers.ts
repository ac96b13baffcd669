/** Option values and option lists of the model pickers. */
import type { AiConnectionRef, AiFeature, AiSettings } from '@/lib/settings/types';
import { sameConnection } from '@/lib/settings/aiConnections';
import {
  catalogModelsForFeature, connectionKey, connectionsForFeature, currentAiModelCatalog, featureCapability,
  isModelUsable, listAiConnections, matchCatalogProvider, modelDisplayName,
  type AiConnectionOption, type AiModelInfo,
} from './catalog';

export interface PickerOption { value: string; label: string }
export type FetchedModels = Readonly<Record<string, readonly AiModelInfo[]>>;

export const modelOptionValue = (ref: AiConnectionRef, model: string) => `${ref.type}:${ref.profileId}:${model}`;

export function parseModelOptionValue(value: string): { connection: AiConnectionRef; model: string } | null {
  const m = /^(cloud|local):([^:]+):([\s\S]*)$/.exec(value);
  if (!m) return null;
  return { connection: { type: m[1] as 'cloud' | 'local', profileId: m[2] }, model: m[3] };
}

export function connectionLabel(ai: AiSettings, ref: AiConnectionRef): string {
  return listAiConnections(ai).find((c) => sameConnection(c.ref, ref))?.label ?? 'Unknown';
}

export function fetchedModelLabel(list: readonly AiModelInfo[] | undefined, id: string): string {
  return list?.find((m) => m.id === id)?.displayName?.trim() || id;
}

export const fetchedModelIds = (list: readonly AiModelInfo[] | undefined): string[] => (list ?? []).map((m) => m.id);

export function featureModelOptions(
  ai: AiSettings, feature: AiFeature, connections: readonly AiConnectionOption[], fetched: FetchedModels,
  currentRef: AiConnectionRef | null, currentModel: string,
): PickerOption[] {
  const catalog = currentAiModelCatalog();
  const idsByKey: Record<string, string[]> = {};
  for (const [key, list] of Object.entries(fetched)) idsByKey[key] = fetchedModelIds(list);
  const kept = connectionsForFeature(catalog, ai, connections, feature, idsByKey);
  const many = kept.length > 1;
  const labelFor = (ref: AiConnectionRef, connection: string, id: string) => {
    const list = fetched[connectionKey(ref)];
    const name = list?.find((m) => m.id === id)?.displayName?.trim() || modelDisplayName(catalog, ai, ref, id);
    return many ? `${connection} — ${name}` : name;
  };
  const seen = new Set<string>();
  const options: PickerOption[] = [];
  for (const c of kept) {
    // One lookup table per connection, so the cost follows the list length.
    const byId = new Map((fetched[connectionKey(c.ref)] ?? []).map((m) => [m.id, m]));
    for (const id of catalogModelsForFeature(catalog, ai, c.ref, feature, [...byId.keys()])) {
      const value = modelOptionValue(c.ref, id);
      if (seen.has(value)) continue;
      seen.add(value);
      const name = byId.get(id)?.displayName?.trim() || modelDisplayName(catalog, ai, c.ref, id);
      options.push({ value, label: many ? `${c.label} — ${name}` : name });
    }
  }
  const model = currentModel.trim();
  if (currentRef && model) {
    const value = modelOptionValue(currentRef, model);
    if (!seen.has(value) && isModelUsable(model, featureCapability(feature), matchCatalogProvider(catalog, ai, currentRef))) {
      options.unshift({ value, label: labelFor(currentRef, connectionLabel(ai, currentRef), model) });
    }
  }
  return options;
}
