/**
 * The settings store's two MCP commands, through the one MCP door
 * (lib/mcp/mcpUse). Outside the desktop shell a disconnect is a no-op and an
 * import is refused with McpDesktopOnlyError.
 */
import { isDesktopShell } from '@/platform';
import { mcpDisconnect, mcpImportCodexConfig } from '@/lib/mcp/mcpUse';

export interface CodexImportedServer {
  codexName: string;
  label: string;
  enabled: boolean;
  transport: 'stdio' | 'http';
  command: string;
  args: string[];
  url: string;
  envKeyNames: string[];
  filesystemRoots?: string[];
  toolAllowlist?: string[];
}

export interface CodexImportResult {
  imported: CodexImportedServer[];
  envValues?: Record<string, Record<string, string>>;
  [key: string]: unknown;
}

/** Drops the shell's cached connection to a server; a connection that does not exist is no error. */
export async function disconnectMcpServer(serverId: string): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await mcpDisconnect(serverId);
  } catch {
    // the cached connection may not exist
  }
}

/** Reads the MCP servers of another editor's configuration file (its default place when `path` is empty). */
export async function importCodexMcpConfig(path?: string | null): Promise<CodexImportResult> {
  return mcpImportCodexConfig<CodexImportResult>(path);
}
