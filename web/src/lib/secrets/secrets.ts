/**
 * Secrets of the AI features live only in the operating system's credential
 * store, reached through three native commands. Nothing here ever writes a
 * secret anywhere else: the stored settings record is always stripped, in the
 * desktop shell and in a plain browser alike (where keys stay in memory for
 * the session).
 */
import { invoke, isDesktopShell } from '@/platform';
import { sameConnection } from '@/lib/settings/aiConnections';
import { AI_FEATURES, type AiConnectionRef, type AiSettings, type AppSettings, type McpServerSettings } from '@/lib/settings/types';

export const hasCredentialStore = (): boolean => isDesktopShell();

export const cloudSecretAccount = (profileId: string) => `cloud:${profileId}`;
export const localSecretAccount = (profileId: string) => `local:${profileId}`;
export const mcpEnvSecretAccount = (serverId: string, name: string) => `mcp-env:${serverId}:${name}`;
export const mcpBearerSecretAccount = (serverId: string) => `mcp-bearer:${serverId}`;
export const mcpOAuthAccessAccount = (serverId: string) => `mcp-oauth-access:${serverId}`;
export const mcpOAuthRefreshAccount = (serverId: string) => `mcp-oauth-refresh:${serverId}`;

export async function deleteApiSecret(account: string): Promise<void> {
  if (!hasCredentialStore()) return;
  await invoke('delete_api_secret', { account });
}

/** A blank secret deletes the account. Failures are logged and passed on. */
export async function setApiSecret(account: string, secret: string): Promise<void> {
  if (!hasCredentialStore()) return;
  if (secret.trim() === '') {
    await deleteApiSecret(account);
    return;
  }
  try {
    await invoke('set_api_secret', { account, secret });
  } catch (error) {
    console.warn(`Failed to store API secret for ${account}`);
    throw error;
  }
}

/** The stored secret, or null (no entry, no credential store, or a failed read). */
export async function getApiSecret(account: string): Promise<string | null> {
  if (!hasCredentialStore()) return null;
  try {
    const value = await invoke<unknown>('get_api_secret', { account });
    return typeof value === 'string' ? value : null;
  } catch {
    console.warn(`Failed to read API secret for ${account}`);
    return null;
  }
}

async function storeAndVerify(account: string, key: string): Promise<boolean> {
  await setApiSecret(account, key);
  if (!hasCredentialStore()) return true;
  return (await getApiSecret(account)) === key;
}

/** Stores a cloud key exactly as typed and reads it back; blank deletes. */
export async function saveCloudApiKey(profileId: string, key: string): Promise<boolean> {
  const account = cloudSecretAccount(profileId);
  if (key.trim() === '') {
    await deleteApiSecret(account);
    return true;
  }
  return storeAndVerify(account, key);
}

/** Stores a local key trimmed and reads it back; blank or missing deletes. */
export async function saveLocalApiKey(profileId: string, key?: string): Promise<boolean> {
  const account = localSecretAccount(profileId);
  const trimmed = (key ?? '').trim();
  if (trimmed === '') {
    await deleteApiSecret(account);
    return true;
  }
  return storeAndVerify(account, trimmed);
}

/**
 * Fills the profiles' keys from the credential store; a key still held by
 * the record and missing from the store is moved there (`migratedLegacy`).
 * Outside the desktop shell the settings come back unchanged.
 */
export async function hydrateAiSecrets(ai: AiSettings): Promise<{ ai: AiSettings; migratedLegacy: boolean }> {
  if (!hasCredentialStore()) return { ai, migratedLegacy: false };
  let migratedLegacy = false;
  const cloudProfiles = await Promise.all(
    ai.cloudProfiles.map(async (profile) => {
      const account = cloudSecretAccount(profile.id);
      const stored = await getApiSecret(account);
      const inline = (profile.apiKey ?? '').trim();
      if (inline !== '' && stored === null) {
        await setApiSecret(account, inline);
        migratedLegacy = true;
      }
      return { ...profile, apiKey: stored ?? inline };
    }),
  );
  const localProfiles = await Promise.all(
    ai.localProfiles.map(async (profile) => {
      const account = localSecretAccount(profile.id);
      const stored = await getApiSecret(account);
      const inline = (profile.apiKey ?? '').trim();
      if (inline !== '' && stored === null) {
        await setApiSecret(account, inline);
        migratedLegacy = true;
      }
      const key = stored ?? inline;
      const { apiKey: _drop, ...rest } = profile;
      return key === '' ? rest : { ...rest, apiKey: key };
    }),
  );
  return { ai: { ...ai, cloudProfiles, localProfiles }, migratedLegacy };
}

export async function hydrateSettingsSecrets(
  settings: AppSettings,
): Promise<{ settings: AppSettings; migratedLegacy: boolean }> {
  const { ai, migratedLegacy } = await hydrateAiSecrets(settings.ai);
  return { settings: { ...settings, ai }, migratedLegacy };
}

/** The record as it may be stored: every cloud key empty, every local key absent. */
export function stripSettingsSecrets(settings: AppSettings): AppSettings {
  return {
    ...settings,
    ai: {
      ...settings.ai,
      cloudProfiles: settings.ai.cloudProfiles.map((p) => ({ ...p, apiKey: '' })),
      localProfiles: settings.ai.localProfiles.map(({ apiKey: _drop, ...rest }) => rest),
    },
  };
}

/** Deletes every profile account at once (before a reset); failures are ignored. */
export function deleteAllProfileSecrets(ai: AiSettings): Promise<void> {
  if (!hasCredentialStore()) return Promise.resolve();
  const accounts = [
    ...ai.cloudProfiles.map((p) => cloudSecretAccount(p.id)),
    ...ai.localProfiles.map((p) => localSecretAccount(p.id)),
  ];
  return Promise.all(accounts.map((a) => deleteApiSecret(a).catch(() => undefined))).then(() => undefined);
}

export const getMcpEnvSecret = (serverId: string, name: string) => getApiSecret(mcpEnvSecretAccount(serverId, name));

export const setMcpEnvSecret = (serverId: string, name: string, value: string) =>
  setApiSecret(mcpEnvSecretAccount(serverId, name), value);

export const getMcpOAuthAccessToken = (serverId: string) => getApiSecret(mcpOAuthAccessAccount(serverId));

export async function deleteMcpOAuthTokens(serverId: string): Promise<void> {
  await deleteApiSecret(mcpOAuthAccessAccount(serverId));
  await deleteApiSecret(mcpOAuthRefreshAccount(serverId));
}

/** One account after the other: env values in order, bearer, then the OAuth pair. */
export async function deleteMcpServerSecrets(server: Pick<McpServerSettings, 'id' | 'envKeyNames'>): Promise<void> {
  for (const name of server.envKeyNames) await deleteApiSecret(mcpEnvSecretAccount(server.id, name));
  await deleteApiSecret(mcpBearerSecretAccount(server.id));
  await deleteMcpOAuthTokens(server.id);
}

/** What to merge into the AI settings when the profile behind `removed` goes away. */
export function detachRemovedProfile(ai: AiSettings, removed: AiConnectionRef | null | undefined): Partial<AiSettings> {
  if (!removed) return {};
  const change: Partial<AiSettings> = {};
  let features = ai.features;
  let featuresChanged = false;
  for (const feature of AI_FEATURES) {
    if (sameConnection(features[feature]?.connection, removed)) {
      if (!featuresChanged) features = { ...features };
      delete features[feature];
      featuresChanged = true;
    }
  }
  if (sameConnection(ai.chatConnection, removed)) {
    change.chatConnection = undefined;
    change.chatModel = undefined;
    if (features.chat) {
      if (!featuresChanged) features = { ...features };
      delete features.chat;
      featuresChanged = true;
    }
  }
  if (featuresChanged) change.features = features;
  return change;
}
