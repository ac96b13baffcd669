/** The AI connections a writer can use, and equality of connection references. */
import { CLOUD_DEFAULT_MODELS, type AiConnectionRef, type AiSettings } from './types';

export interface UsableAiConnection {
  ref: AiConnectionRef;
  label: string;
  group: 'cloud' | 'local';
  defaultModel: string;
}

export function sameConnection(a: AiConnectionRef | undefined | null, b: AiConnectionRef | undefined | null): boolean {
  return !!a && !!b && a.type === b.type && a.profileId === b.profileId;
}

/** Cloud profiles with a key, then local profiles with a base URL, in list order. */
export function usableAiConnections(ai: AiSettings): UsableAiConnection[] {
  const out: UsableAiConnection[] = [];
  for (const p of ai.cloudProfiles) {
    if (typeof p.apiKey !== 'string' || p.apiKey.trim() === '') continue;
    out.push({
      ref: { type: 'cloud', profileId: p.id },
      label: p.label.trim() || p.provider,
      group: 'cloud',
      defaultModel: p.defaultModel.trim() || CLOUD_DEFAULT_MODELS[p.provider],
    });
  }
  for (const p of ai.localProfiles) {
    if (typeof p.baseUrl !== 'string' || p.baseUrl.trim() === '') continue;
    out.push({
      ref: { type: 'local', profileId: p.id },
      label: p.label.trim() || p.kind,
      group: 'local',
      defaultModel: p.defaultModel.trim(),
    });
  }
  return out;
}
