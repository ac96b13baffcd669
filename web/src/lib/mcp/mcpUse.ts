/**
 * The page's one door to the native MCP commands: it turns a configured
 * server and its credential-store secrets into the invoke configuration,
 * refuses everything outside the desktop shell before any secret is read,
 * and decides which servers an AI feature may use. Secrets go into the
 * native command's arguments only; nothing here logs or echoes them.
 */
import { invoke, isDesktopShell } from '@/platform';
import {
  getApiSecret, mcpBearerSecretAccount, mcpEnvSecretAccount, mcpOAuthAccessAccount,
} from '@/lib/secrets/secrets';
import type { McpServerSettings } from '@/lib/settings/types';

export interface McpServerInvokeConfig {
  serverId: string;
  transport: 'http' | 'stdio';
  command: string;
  args: string[];
  env: Record<string, string>;
  url: string;
  bearerToken: string;
}

export interface McpToolInfo { name: string; description?: string | null; inputSchema?: unknown }
export interface McpToolCallResult { content: string; isError: boolean | null }

export const MCP_DESKTOP_ONLY_MESSAGE = 'MCP is only available in the desktop app';

export class McpDesktopOnlyError extends Error {
  constructor() {
    super(MCP_DESKTOP_ONLY_MESSAGE);
    this.name = 'McpDesktopOnlyError';
  }
}

export function requireDesktopShell(): void {
  if (!isDesktopShell()) throw new McpDesktopOnlyError();
}

async function firstMcpEnvSecret(server: McpServerSettings): Promise<string> {
  for (const name of server.envKeyNames ?? []) {
    const value = ((await getApiSecret(mcpEnvSecretAccount(server.id, name))) ?? '').trim();
    if (value) return value;
  }
  return '';
}

export async function resolveMcpBearerToken(server: McpServerSettings): Promise<string> {
  if (server.httpAuth === 'oauth') {
    const oauth = ((await getApiSecret(mcpOAuthAccessAccount(server.id))) ?? '').trim();
    if (oauth) return oauth;
  }
  const bearer = ((await getApiSecret(mcpBearerSecretAccount(server.id))) ?? '').trim();
  if (bearer) return bearer;
  return firstMcpEnvSecret(server);
}

export async function buildMcpInvokeConfig(server: McpServerSettings): Promise<McpServerInvokeConfig> {
  if (server.transport === 'http') {
    return {
      serverId: server.id, transport: 'http', command: '', args: [], env: {},
      url: (server.url ?? '').trim(), bearerToken: await resolveMcpBearerToken(server),
    };
  }
  // Values go as stored: a blank around a value may be part of it.
  const env: Record<string, string> = Object.create(null);
  for (const name of server.envKeyNames ?? []) {
    const value = await getApiSecret(mcpEnvSecretAccount(server.id, name));
    if (value) env[name] = value;
  }
  return {
    serverId: server.id, transport: 'stdio', command: server.command, args: [...server.args],
    env: { ...env }, url: '', bearerToken: '',
  };
}

// ---- command wrappers ----

export async function mcpListTools(server: McpServerSettings): Promise<McpToolInfo[]> {
  requireDesktopShell();
  const config = await buildMcpInvokeConfig(server);
  const tools = await invoke<McpToolInfo[]>('mcp_list_tools', { config });
  return Array.isArray(tools) ? tools : [];
}

export async function mcpCallTool(
  server: McpServerSettings, toolName: string, args: Record<string, unknown> = {},
): Promise<McpToolCallResult> {
  requireDesktopShell();
  const config = await buildMcpInvokeConfig(server);
  const result = await invoke<McpToolCallResult>('mcp_call_tool', { config, toolName, arguments: args });
  return {
    content: typeof result?.content === 'string' ? result.content : '',
    isError: typeof result?.isError === 'boolean' ? result.isError : null,
  };
}

export async function mcpDisconnect(serverId: string): Promise<void> {
  requireDesktopShell();
  await invoke('mcp_disconnect', { serverId });
}

export async function mcpImportCodexConfig<T = unknown>(path?: string | null): Promise<T> {
  requireDesktopShell();
  return invoke<T>('mcp_import_codex_config', { path: path ?? null });
}

// ---- function names ----

const TOOL_PREFIX = 'mcp__';

export function mcpToolName(serverId: string, toolName: string): string {
  return `${TOOL_PREFIX}${serverId}__${toolName}`;
}

export function parseMcpToolName(name: string): { serverId: string; toolName: string } | null {
  if (!name.startsWith(TOOL_PREFIX)) return null;
  const rest = name.slice(TOOL_PREFIX.length);
  const cut = rest.indexOf('__');
  if (cut < 0) return null;
  return { serverId: rest.slice(0, cut), toolName: rest.slice(cut + 2) };
}

// ---- filesystem roots ----

export function isFilesystemServer(server: McpServerSettings): boolean {
  return (server.args ?? []).some((arg) => arg.includes('server-filesystem'));
}

export function withFilesystemRoots(server: McpServerSettings): McpServerSettings {
  const roots = server.filesystemRoots ?? [];
  if (!isFilesystemServer(server) || roots.length === 0) return server;
  return { ...server, args: [...server.args, ...roots] };
}

// ---- linking to features ----

export function isServerLinkedToFeature(
  featureServerIds: readonly string[] | null | undefined, enabledServerIds: readonly string[], serverId: string,
): boolean {
  if (!enabledServerIds.includes(serverId)) return false;
  if (!featureServerIds || featureServerIds.length === 0) return true;
  return featureServerIds.includes(serverId);
}

export function serversForFeature(
  servers: readonly McpServerSettings[], featureServerIds: readonly string[] | null | undefined,
): McpServerSettings[] {
  const enabled = servers.filter((s) => s.enabled).map((s) => s.id);
  return servers.filter((s) => isServerLinkedToFeature(featureServerIds, enabled, s.id));
}
