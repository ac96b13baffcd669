/**
 * The settings store's two native MCP commands. Both exist only inside the
 * desktop shell: a disconnect there is a no-op, an import is refused.
 */
import { invoke, isDesktopShell } from '@/platform';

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

export const MCP_DESKTOP_ONLY = 'MCP is only available in the desktop app';

/** Drops the shell's cached connection to a server; a connection that does not exist is no error. */
export async function disconnectMcpServer(serverId: string): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await invoke('mcp_disconnect', { serverId });
  } catch {
    // the cached connection may not exist
  }
}

/** Reads the MCP servers of another editor's configuration file (its default place when `path` is empty). */
export async function importCodexMcpConfig(path?: string | null): Promise<CodexImportResult> {
  if (!isDesktopShell()) throw new Error(MCP_DESKTOP_ONLY);
  return invoke<CodexImportResult>('mcp_import_codex_config', { path: path ?? null });
}
