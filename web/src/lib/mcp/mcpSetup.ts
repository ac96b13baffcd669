/**
 * What the settings page needs to set an MCP server up: the connection test,
 * the OAuth sign-in (tokens go straight to the credential store), the bearer
 * token, and the small text rules of the server form. Everything that talks
 * to the shell goes through the MCP door (mcpUse), so it is refused outside
 * the desktop shell before any secret is read.
 */
import { invoke, openExternalUrl } from '@/platform';
import {
  deleteApiSecret, getApiSecret, mcpBearerSecretAccount, mcpOAuthAccessAccount, mcpOAuthRefreshAccount, setApiSecret,
} from '@/lib/secrets/secrets';
import type { McpServerSettings } from '@/lib/settings/types';
import { buildMcpInvokeConfig, requireDesktopShell, withFilesystemRoots, type McpToolInfo } from './mcpUse';

export type McpTestResult = { ok: true; tools: McpToolInfo[] } | { ok: false; error: string };

const errorText = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);

/** Opens (or reuses) the server's session and lists its tools; never throws. */
export async function testMcpConnection(server: McpServerSettings): Promise<McpTestResult> {
  try {
    requireDesktopShell();
    const config = await buildMcpInvokeConfig(withFilesystemRoots(server));
    const reply = await invoke<{ ok?: unknown; error?: unknown; tools?: unknown }>('mcp_test_connection', { config });
    if (reply?.ok === true) {
      const tools = Array.isArray(reply.tools)
        ? (reply.tools as McpToolInfo[]).filter((tool) => typeof tool?.name === 'string' && tool.name !== '')
        : [];
      return { ok: true, tools };
    }
    return { ok: false, error: typeof reply?.error === 'string' && reply.error !== '' ? reply.error : 'MCP connection failed' };
  } catch (error) {
    return { ok: false, error: errorText(error) };
  }
}

interface OAuthStart { flowId: string; authorizationUrl: string }
interface OAuthTokens { accessToken: string; refreshToken: string | null; expiresIn: number | null }

/**
 * Signs in to an HTTP server: discovery and the loopback listener on the
 * native side, the authorization page in the system browser, then the code
 * exchange. `stillWanted` is asked once the browser has answered: a server
 * removed or pointed elsewhere meanwhile gets no tokens.
 */
export async function signInMcpOAuth(
  server: McpServerSettings,
  stillWanted: () => boolean,
  openUrl: (url: string) => Promise<void> = openExternalUrl,
): Promise<'signedIn' | 'dropped'> {
  requireDesktopShell();
  const url = (server.url ?? '').trim();
  if (!url) throw new Error('MCP HTTP URL is empty');
  const start = await invoke<OAuthStart>('mcp_oauth_start', { mcpUrl: url });
  if (!start || typeof start.flowId !== 'string' || typeof start.authorizationUrl !== 'string') {
    throw new Error('Invalid OAuth sign-in response');
  }
  await openUrl(start.authorizationUrl);
  const tokens = await invoke<OAuthTokens>('mcp_oauth_finish', { flowId: start.flowId });
  if (!tokens || typeof tokens.accessToken !== 'string' || tokens.accessToken.trim() === '') {
    throw new Error('OAuth token response missing access_token');
  }
  if (!stillWanted()) return 'dropped';
  await setApiSecret(mcpOAuthAccessAccount(server.id), tokens.accessToken);
  if (typeof tokens.refreshToken === 'string' && tokens.refreshToken !== '') {
    await setApiSecret(mcpOAuthRefreshAccount(server.id), tokens.refreshToken);
  } else {
    await deleteApiSecret(mcpOAuthRefreshAccount(server.id));
  }
  return 'signedIn';
}

/** Whether the server holds a stored OAuth access token (false outside the desktop shell). */
export async function hasMcpOAuthToken(serverId: string): Promise<boolean> {
  return ((await getApiSecret(mcpOAuthAccessAccount(serverId))) ?? '').trim() !== '';
}

/** Whether the server holds a stored bearer token. */
export async function hasMcpBearerToken(serverId: string): Promise<boolean> {
  return ((await getApiSecret(mcpBearerSecretAccount(serverId))) ?? '').trim() !== '';
}

/** Stores the bearer token as typed; a blank token deletes it. */
export async function setMcpBearerToken(serverId: string, token: string): Promise<void> {
  await setApiSecret(mcpBearerSecretAccount(serverId), token);
}

/**
 * Drops the tokens that no longer fit the chosen authentication, so that a
 * server switched to "none" sends no token and one switched to bearer never
 * sends an old OAuth token.
 */
export async function dropUnusedMcpTokens(serverId: string, auth: 'none' | 'bearer' | 'oauth'): Promise<void> {
  if (auth !== 'bearer') await deleteApiSecret(mcpBearerSecretAccount(serverId));
  if (auth !== 'oauth') {
    await deleteApiSecret(mcpOAuthAccessAccount(serverId));
    await deleteApiSecret(mcpOAuthRefreshAccount(serverId));
  }
}

// ---- form rules ----

/** One entry per non-blank line, as typed otherwise (an argument may hold blanks). */
export function linesToList(text: string): string[] {
  return text.split(/\r?\n/).filter((line) => line.trim() !== '');
}

/** Names separated by commas or line breaks, trimmed, without repeats. */
export function namesToList(text: string): string[] {
  const out: string[] = [];
  for (const part of text.split(/[,\n]/)) {
    const name = part.trim();
    if (name && !out.includes(name)) out.push(name);
  }
  return out;
}

const ENV_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

export type EnvNameProblem = 'empty' | 'invalid' | 'duplicate';

/** Why a new environment variable name cannot be added, or null when it can. */
export function envNameProblem(name: string, existing: readonly string[]): EnvNameProblem | null {
  const trimmed = name.trim();
  if (!trimmed) return 'empty';
  if (!ENV_NAME.test(trimmed)) return 'invalid';
  if (existing.includes(trimmed)) return 'duplicate';
  return null;
}

/**
 * The allowlist after ticking one tool on or off. An empty list offers every
 * tool, so ticking one off an empty list keeps all the others, and a list
 * that comes to hold every listed tool becomes empty again.
 */
export function toggleAllowedTool(
  allowlist: readonly string[] | undefined, allTools: readonly string[], tool: string, on: boolean,
): string[] | undefined {
  const current = allowlist && allowlist.length > 0 ? [...allowlist] : [...allTools];
  const next = on ? (current.includes(tool) ? current : [...current, tool]) : current.filter((name) => name !== tool);
  // An empty list would offer everything again: the last tool stays ticked.
  if (next.length === 0) return allowlist && allowlist.length > 0 ? [...allowlist] : undefined;
  if (allTools.length > 0 && allTools.every((name) => next.includes(name)) && next.every((name) => allTools.includes(name))) {
    return undefined;
  }
  return next;
}

/** Whether a tool is offered to models under the allowlist (empty or missing: all). */
export function isToolAllowed(allowlist: readonly string[] | undefined, tool: string): boolean {
  return !allowlist || allowlist.length === 0 || allowlist.includes(tool);
}

export type McpAuthChoice = 'none' | 'bearer' | 'oauth';

export const authChoice = (server: McpServerSettings): McpAuthChoice => server.httpAuth ?? 'none';
