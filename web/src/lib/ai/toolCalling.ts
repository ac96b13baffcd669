/**
 * Lets a model use the tools of the MCP servers linked to a feature: the
 * tools become functions, the conversation runs in rounds (model reply,
 * approved calls, results back) until a text answer or a round limit, and
 * every call on a "prompt" server waits for the user's approval. The MCP
 * commands and the gateway are passed in as `ToolCallingDeps`, so the loop
 * can run against a scripted model and scripted servers.
 *
 * Function names from the model are data: bindings are looked up in a Map,
 * so a name such as "__proto__" is just an unknown tool. Arguments reach
 * only the MCP command; nothing here logs them.
 */
import {
  AiServiceError, requestChatReply, requestToolTurn, supportsToolCalling,
  type AiChatMessage, type AiProviderConfig, type AiToolBinding as GatewayToolBinding, type AiToolMessage,
} from './gateway';
import {
  mcpCallTool, mcpListTools, mcpToolName, withFilesystemRoots,
  type McpToolCallResult, type McpToolInfo,
} from '@/lib/mcp/mcpUse';
import type { McpServerSettings } from '@/lib/settings/types';
import type { FlowGraph, Project } from '@/lib/model/types';
import { buildMentionCandidates, handleToDiskPath, resolveMention } from './mentions';

export interface AiToolBinding extends GatewayToolBinding {
  descriptor: McpToolInfo;
  serverId: string;
  serverLabel: string;
  originalToolName: string;
  invokeProfile: McpServerSettings;
  approvalMode: 'prompt' | 'auto';
}

export interface ToolApprovalRequest {
  serverId: string;
  serverLabel: string;
  toolName: string;
  arguments: Record<string, unknown>;
}

export interface ToolLoopCallbacks {
  onToolsRegistered?(info: { toolNames: string[] }): void;
  onToolStart?(info: { serverLabel: string; toolName: string }): void;
  onToolEnd?(info: { serverLabel: string; toolName: string; ok: boolean }): void;
  requestToolApproval(request: ToolApprovalRequest): Promise<'allow' | 'deny' | string>;
}

export interface ToolLoopOptions {
  forceExplicitToolRequest?: boolean;
  maxRounds?: number;
  onMaxRounds?: 'error' | 'returnPartial';
  stopAfterMeaningfulToolResults?: boolean;
}

export interface ToolLoopResult { finalText: string; turns: AiToolMessage[] }

/** The outside world of the loop; tests pass scripted stand-ins. */
export interface ToolCallingDeps {
  listTools(server: McpServerSettings): Promise<McpToolInfo[]>;
  callTool(server: McpServerSettings, toolName: string, args: Record<string, unknown>): Promise<McpToolCallResult>;
  requestToolTurn: typeof requestToolTurn;
  requestChatReply: typeof requestChatReply;
}

export const defaultToolCallingDeps: ToolCallingDeps = {
  listTools: mcpListTools, callTool: mcpCallTool, requestToolTurn, requestChatReply,
};

export const TOOL_NUDGE = 'Call the MCP tool I asked for via function calling now. Do not answer from memory.';
export const TOOL_DENIED = 'Tool call denied by user.';
export const CHAT_TOOL_ROUNDS = 10;
export const FLOW_BUILD_TOOL_ROUNDS = 8;
export const COPILOT_TOOL_ROUNDS = 6;

const READ_TOOL_NAMES = ['read_text_file', 'read_file', 'read_multiple_files', 'fetch'];
const FILESYSTEM_TOOL_NAMES = ['read_text_file', 'read_file', 'read_multiple_files', 'list_directory', 'search_files'];

// ---- bindings ----

export async function collectMcpTools(
  servers: readonly McpServerSettings[], deps: ToolCallingDeps = defaultToolCallingDeps,
): Promise<AiToolBinding[]> {
  const bindings: AiToolBinding[] = [];
  for (const server of servers) {
    const profile = withFilesystemRoots(server);
    const tools = await deps.listTools(profile);
    const allow = server.toolAllowlist ?? [];
    for (const tool of tools) {
      if (allow.length > 0 && !allow.includes(tool.name)) continue;
      bindings.push({
        namespacedName: mcpToolName(server.id, tool.name),
        descriptor: tool,
        serverId: server.id,
        serverLabel: server.label,
        originalToolName: tool.name,
        invokeProfile: profile,
        approvalMode: server.approvalMode === 'auto' ? 'auto' : 'prompt',
      });
    }
  }
  return bindings;
}

/**
 * The tool the caller's last user message asks for by name, and whether the
 * message asks for a tool call at all. "getsum" names get-sum as much as
 * "get sum" does, so it counts as explicit too.
 */
export function findExplicitToolRequest(
  messages: readonly { role: string; content: string }[], bindings: readonly AiToolBinding[],
): { tool: AiToolBinding | null; explicit: boolean } {
  const last = [...messages].reverse().find((m) => m.role === 'user');
  const text = (last?.content ?? '').toLowerCase();
  if (!text) return { tool: null, explicit: false };
  const forms = (b: AiToolBinding) => {
    const name = b.originalToolName.toLowerCase();
    return [name, name.replace(/-/g, ' '), name.replace(/-/g, '')].filter((f) => f.length > 0);
  };
  const tool = bindings.find((b) => forms(b).some((f) => text.includes(f))) ?? null;
  const explicit = tool !== null || /\buse\s+.+\s+tool\b/.test(text);
  return { tool, explicit };
}

// ---- one call ----

export async function executeToolCall(
  binding: AiToolBinding, args: Record<string, unknown>, callbacks: ToolLoopCallbacks,
  deps: ToolCallingDeps = defaultToolCallingDeps,
): Promise<string> {
  if (binding.approvalMode !== 'auto') {
    let answer: string;
    try {
      answer = await callbacks.requestToolApproval({
        serverId: binding.serverId, serverLabel: binding.serverLabel, toolName: binding.originalToolName, arguments: args,
      });
    } catch {
      answer = 'deny';
    }
    if (answer !== 'allow') return TOOL_DENIED;
  }
  const info = { serverLabel: binding.serverLabel, toolName: binding.originalToolName };
  callbacks.onToolStart?.(info);
  let result: McpToolCallResult;
  try {
    result = await deps.callTool(binding.invokeProfile, binding.originalToolName, args);
  } catch (error) {
    callbacks.onToolEnd?.({ ...info, ok: false });
    throw new AiServiceError('AI_REQUEST_FAILED', error instanceof Error ? error.message : 'Tool call failed');
  }
  callbacks.onToolEnd?.({ ...info, ok: result.isError !== true });
  return result.content;
}

// ---- the loop ----

export async function runToolCallingLoop(
  config: AiProviderConfig, systemPrompt: string, messages: readonly { role: string; content: string }[],
  servers: readonly McpServerSettings[], callbacks: ToolLoopCallbacks, options: ToolLoopOptions = {},
  deps: ToolCallingDeps = defaultToolCallingDeps,
  preCollected?: AiToolBinding[],
): Promise<ToolLoopResult> {
  const {
    forceExplicitToolRequest = true, maxRounds = CHAT_TOOL_ROUNDS, onMaxRounds = 'error', stopAfterMeaningfulToolResults = false,
  } = options;
  if (!supportsToolCalling(config)) throw new AiServiceError('MCP_TOOLS_UNSUPPORTED');
  const bindings = preCollected ?? (await collectMcpTools(servers, deps));
  if (bindings.length === 0) throw new AiServiceError('MCP_NO_TOOLS');
  callbacks.onToolsRegistered?.({ toolNames: bindings.map((b) => b.originalToolName) });
  const byName = new Map(bindings.map((b) => [b.namespacedName, b]));

  const turns: AiToolMessage[] = messages.map((m) => ({ role: m.role as AiToolMessage['role'], content: m.content }));
  const request = findExplicitToolRequest(messages, bindings);

  for (let round = 0; round < maxRounds; round += 1) {
    const forced = forceExplicitToolRequest && request.tool !== null && request.explicit && !turns.some((t) => t.role === 'tool');
    const reply = await deps.requestToolTurn(
      config, systemPrompt, turns, bindings, forced ? { forcedToolName: request.tool!.namespacedName } : undefined,
    );
    if (reply.kind !== 'tool_calls' || !reply.toolCalls || reply.toolCalls.length === 0) {
      if (forced) {
        if (round === maxRounds - 1) throw new AiServiceError('MCP_TOOL_NOT_CALLED');
        turns.push({ role: 'user', content: TOOL_NUDGE });
        continue;
      }
      const text = (reply.content ?? '').trim();
      if (!text) throw new AiServiceError('AI_EMPTY_RESPONSE');
      return { finalText: text, turns };
    }
    turns.push({
      role: 'assistant', content: reply.content ?? '', toolCalls: reply.toolCalls,
      ...(reply.geminiModelParts ? { geminiModelParts: reply.geminiModelParts } : {}),
    });
    for (const call of reply.toolCalls) {
      const binding = byName.get(call.name);
      const content = binding
        ? await executeToolCall(binding, call.arguments ?? {}, callbacks, deps)
        : `Unknown tool: ${call.name}`;
      turns.push({ role: 'tool', toolCallId: call.id, content });
    }
    if (stopAfterMeaningfulToolResults && hasMeaningfulFileResult(turns)) return { finalText: '', turns };
  }
  if (onMaxRounds === 'returnPartial' && turns.some((t) => t.role === 'tool')) return { finalText: '', turns };
  throw new AiServiceError('MCP_MAX_TOOL_ROUNDS');
}

export async function chatWithTools(
  config: AiProviderConfig, systemPrompt: string, messages: readonly AiChatMessage[],
  servers: readonly McpServerSettings[], callbacks: ToolLoopCallbacks, deps: ToolCallingDeps = defaultToolCallingDeps,
): Promise<string> {
  if (messages.length === 0) throw new AiServiceError('AI_EMPTY_PROMPT');
  if (servers.length === 0) return deps.requestChatReply(config, [...messages], systemPrompt);
  if (!supportsToolCalling(config)) throw new AiServiceError('MCP_TOOLS_UNSUPPORTED');
  const bindings = await collectMcpTools(servers, deps);
  const prompt = buildChatToolsSection(systemPrompt, bindings);
  const result = await runToolCallingLoop(config, prompt, messages, servers, callbacks, {}, deps, bindings);
  return result.finalText;
}

// ---- context gathering ----

export interface ToolContextScope {
  projectPath?: string | null;
  project?: Project | null;
  flow?: FlowGraph | null;
  skipFileReadCheck?: boolean;
}

async function gatherContext(
  kind: 'flowBuild' | 'copilot', config: AiProviderConfig, request: string, servers: readonly McpServerSettings[],
  callbacks: ToolLoopCallbacks, scope: ToolContextScope, deps: ToolCallingDeps,
): Promise<string | null> {
  if (request.trim() === '' || servers.length === 0) return null;
  const bindings = await collectMcpTools(servers, deps);
  const pathHints = buildPathHints(request, scope.projectPath ?? null, scope.project ?? null, scope.flow ?? null);
  const sectionOptions = { filesystemRoots: collectFilesystemRoots(servers), pathHints };
  const systemPrompt = kind === 'flowBuild'
    ? buildFlowBuildToolsSection(request, bindings, sectionOptions)
    : buildCopilotToolsSection(request, bindings, sectionOptions);
  if (bindings.length === 0) return null;
  const result = await runToolCallingLoop(
    config, systemPrompt, [{ role: 'user', content: appendPathHints(request, scope.projectPath ?? null, scope.project ?? null, scope.flow ?? null, pathHints) }], servers, callbacks,
    {
      forceExplicitToolRequest: kind === 'flowBuild' ? looksLikeFileRequest(request) : asksToReadFile(request),
      maxRounds: kind === 'flowBuild' ? FLOW_BUILD_TOOL_ROUNDS : COPILOT_TOOL_ROUNDS,
      onMaxRounds: 'returnPartial',
      stopAfterMeaningfulToolResults: true,
    },
    deps, bindings,
  );
  if (!scope.skipFileReadCheck) {
    const outcome = checkFileReadOutcome(result.turns, request, result.finalText);
    if (outcome) throw new AiServiceError(outcome.kind === 'not_found' ? 'MCP_FILE_NOT_FOUND' : 'MCP_FILE_READ_FAILED', outcome.path);
  }
  return summarizeToolTurns(result.turns, result.finalText);
}

export function gatherFlowBuildContext(
  config: AiProviderConfig, request: string, servers: readonly McpServerSettings[], callbacks: ToolLoopCallbacks,
  scope: ToolContextScope = {}, deps: ToolCallingDeps = defaultToolCallingDeps,
): Promise<string | null> {
  return gatherContext('flowBuild', config, request, servers, callbacks, scope, deps);
}

export function gatherCopilotContext(
  config: AiProviderConfig, request: string, servers: readonly McpServerSettings[], callbacks: ToolLoopCallbacks,
  scope: ToolContextScope = {}, deps: ToolCallingDeps = defaultToolCallingDeps,
): Promise<string | null> {
  return gatherContext('copilot', config, request, servers, callbacks, scope, deps);
}

export function collectFilesystemRoots(servers: readonly McpServerSettings[]): string[] {
  const roots: string[] = [];
  for (const server of servers) {
    for (const root of server.filesystemRoots ?? []) {
      const trimmed = root.trim();
      if (trimmed && !roots.includes(trimmed)) roots.push(trimmed);
    }
  }
  return roots;
}

// ---- request tests ----

const L = '\\p{L}\\p{N}_';
const FILE_NAME = new RegExp(`[${L}./-]+\\.(?:txt|md|json|yaml|yml|xml|csv)(?![${L}])`, 'iu');
const FILE_NAME_BACKSLASH = new RegExp(`[${L}./\\\\-]+\\.(?:txt|md|json|yaml|yml|xml|csv)(?![${L}])`, 'giu');
const READ_VERB = new RegExp(`(?<![${L}])(?:olvasd|read|open|load|beolv)`, 'iu');
const FILE_NOUN = new RegExp(`(?<![${L}])(?:fájl|fájlt|file|note/|notes/)`, 'iu');
const BUILD_VERB = new RegExp(`(?<![${L}])(?:építs|build|generate|készíts|create)(?![${L}])`, 'iu');
const FLOW_NOUN = new RegExp(`(?<![${L}])(?:flow|folyamat|vászon|canvas|kártya|card|cards)(?![${L}])`, 'iu');

export function asksToReadFile(text: string): boolean {
  return FILE_NAME.test(text) || (READ_VERB.test(text) && FILE_NOUN.test(text));
}

export function asksToBuildFlow(text: string): boolean {
  return BUILD_VERB.test(text) && FLOW_NOUN.test(text);
}

export function looksLikeFileRequest(text: string): boolean {
  return asksToReadFile(text) || fileLikeWords(text).length > 0;
}

function fileLikeWords(text: string): string[] {
  return [...text.matchAll(FILE_NAME_BACKSLASH)].map((m) => m[0]);
}

// ---- result tests ----

const MISSING_FILE = /enoent|not found|no such file|does not exist|cannot find|file.*not exist|unknown path|invalid path/is;
const ERROR_RESULT = /access denied|permission denied|not permitted|outside allowed|eacces|forbidden|unable to.*(?:read|load|access)|cannot access|denied/is;

export function reportsMissingFile(text: string): boolean {
  return MISSING_FILE.test(text);
}

export function reportsError(text: string): boolean {
  return MISSING_FILE.test(text) || ERROR_RESULT.test(text);
}

const isReadCall = (name: string) => READ_TOOL_NAMES.some((n) => name.toLowerCase().includes(n));
const NOT_MEANINGFUL = /enoent|not found|no such file|access denied|permission denied|outside allowed/i;

export function hasMeaningfulFileResult(turns: readonly AiToolMessage[]): boolean {
  let index = -1;
  for (let i = turns.length - 1; i >= 0; i -= 1) {
    if (turns[i].role === 'assistant' && (turns[i].toolCalls?.length ?? 0) > 0) { index = i; break; }
  }
  if (index < 0 || !turns[index].toolCalls!.some((c) => isReadCall(c.name))) return false;
  return turns.slice(index + 1).some((t) => {
    if (t.role !== 'tool') return false;
    const content = t.content.trim();
    return content.length >= 20 && !NOT_MEANINGFUL.test(content) && !/^(?:error|failed|unknown tool)/i.test(content);
  });
}

export interface FileReadOutcome { path: string; kind: 'not_found' | 'failed' }

function callPath(args: Record<string, unknown>): string | null {
  for (const key of ['path', 'file_path', 'filepath', 'filename']) {
    const value = args?.[key];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  const paths = args?.paths;
  if (Array.isArray(paths) && typeof paths[0] === 'string') return paths[0].trim();
  return null;
}

export function checkFileReadOutcome(
  turns: readonly AiToolMessage[], request: string, _finalText: string,
): FileReadOutcome | null {
  if (!looksLikeFileRequest(request) || hasMeaningfulFileResult(turns)) return null;
  const fallback = fileLikeWords(request)[0] ?? 'requested file';
  for (let i = 0; i < turns.length; i += 1) {
    const turn = turns[i];
    if (turn.role !== 'assistant') continue;
    for (const call of turn.toolCalls ?? []) {
      if (!isReadCall(call.name)) continue;
      const answer = turns.slice(i + 1).find((t) => t.role === 'tool' && t.toolCallId === call.id);
      if (!answer || !reportsError(answer.content)) continue;
      return {
        path: callPath(call.arguments) ?? fallback,
        kind: reportsMissingFile(answer.content) ? 'not_found' : 'failed',
      };
    }
  }
  return { path: fallback, kind: 'failed' };
}

export function summarizeToolTurns(turns: readonly AiToolMessage[], finalText: string): string | null {
  const blocks = turns
    .filter((t) => t.role === 'tool' && t.content.trim() !== '')
    .map((t, i) => `Tool result ${i + 1}:\n${t.content.trim()}`);
  const parts: string[] = [];
  if (blocks.length > 0) parts.push(blocks.join('\n\n'));
  if (finalText.trim() !== '') parts.push(`Assistant summary:\n${finalText.trim()}`);
  return parts.length > 0 ? parts.join('\n\n---\n\n') : null;
}

// ---- prompt sections ----

function toolLine(b: AiToolBinding): string {
  const description = (b.descriptor.description ?? '').trim();
  return `- ${b.originalToolName} (function: ${b.namespacedName}, server: ${b.serverLabel})${description ? ` — ${description}` : ''}`;
}

export function filesystemToolHint(bindings: readonly AiToolBinding[]): string {
  const names = bindings
    .map((b) => b.originalToolName)
    .filter((name) => FILESYSTEM_TOOL_NAMES.some((n) => name.includes(n)))
    .slice(0, 4);
  if (names.length === 0) return '';
  return `For local project files, call filesystem tools (e.g. ${names.join(', ')}) with the full allowed path. Do NOT ask the user to paste file contents.\n`;
}

export function buildChatToolsSection(systemPrompt: string, bindings: readonly AiToolBinding[]): string {
  if (bindings.length === 0) return systemPrompt;
  return [
    '## MCP external tools (function calling) — HIGHEST PRIORITY',
    '1. When the user names a tool (for example get-sum or echo), call that function with correct arguments.',
    '2. Never compute, simulate or guess what a tool would return: always invoke the function.',
    filesystemToolHint(bindings),
    'Do not give Quillmark workflow advice when the user only asked you to run an MCP tool.',
    '',
    'Available tools:',
    ...bindings.map(toolLine),
    '',
    systemPrompt,
  ].join('\n');
}

export interface ToolsSectionOptions { filesystemRoots?: readonly string[]; pathHints?: string }

function contextToolsSection(
  kind: 'flowBuild' | 'copilot', request: string, bindings: readonly AiToolBinding[], options: ToolsSectionOptions,
): string {
  if (bindings.length === 0) return '';
  const flow = kind === 'flowBuild';
  const lines = [
    flow ? '## MCP external tools — gather context for flow canvas build' : '## MCP external tools — gather context for dialogue copilot',
    flow
      ? '1. You are preparing context before a narrative flow graph is generated on the canvas.'
      : '1. You are preparing context before a dialogue line is written or rewritten on a narrative game card.',
    flow
      ? '2. Use MCP tools when the request refers to external data.'
      : '2. Use MCP tools when the scene, the speaker notes or the user instruction refer to external data.',
    '3. For local files: call list_allowed_directories if needed, then read_text_file with a full path under an allowed root.',
    '4. Paths like Documents/foo.txt refer to the project\'s Documents library (on disk: documents/Documents/foo.txt under the project root).',
    '5. Once a file was read successfully, reply with a brief summary and stop calling tools.',
  ];
  const hint = filesystemToolHint(bindings);
  if (hint) lines.push(hint.trimEnd());
  const roots = options.filesystemRoots ?? [];
  if (roots.length > 0) lines.push('Allowed filesystem roots for MCP:', ...roots.map((r) => `- ${r}`), '');
  if (options.pathHints) lines.push('Resolved paths for this request:', options.pathHints, '');
  if (flow) {
    lines.push(
      'Call tools to read or fetch the data. Never produce flow JSON, node graphs or card layouts.',
      'Do NOT reply that access was denied without calling read_text_file first.',
      'When you have enough context, reply with a short summary of the facts that matter for designing the flow.',
    );
  } else {
    lines.push(
      'Call tools to read or fetch the data. Never output final dialogue lines, rewrites or markdown.',
      'When you have enough context, reply with a short summary of the facts that matter for the dialogue task.',
    );
  }
  lines.push('', 'Available tools:', ...bindings.map(toolLine), '', flow ? 'User flow build request:' : 'Dialogue copilot request:', request);
  return lines.join('\n');
}

export function buildFlowBuildToolsSection(request: string, bindings: readonly AiToolBinding[], options: ToolsSectionOptions = {}): string {
  return contextToolsSection('flowBuild', request, bindings, options);
}

export function buildCopilotToolsSection(request: string, bindings: readonly AiToolBinding[], options: ToolsSectionOptions = {}): string {
  return contextToolsSection('copilot', request, bindings, options);
}

// ---- path hints ----

export function fullProjectPath(projectFolder: string, relative: string): string {
  const root = projectFolder.replace(/[\\/]+$/, '');
  return `${root}/${relative.replace(/^[\\/]+/, '')}`.replace(/\\/g, '/');
}

/** Hints that map the mentioned documents and file names of a request to files of the project. */
export function buildPathHints(
  request: string, projectFolder: string | null, project: Project | null | undefined, flow?: FlowGraph | null,
): string {
  const lines: string[] = [];
  const reported = new Set<string>();
  const fullLine = (relative: string) => {
    if (projectFolder) lines.push(`MCP read_text_file full path: ${fullProjectPath(projectFolder, relative)}`);
  };
  if (project) {
    const candidates = buildMentionCandidates(project, flow);
    for (const match of request.matchAll(/@([^\s@]+)/g)) {
      const mention = resolveMention(project, flow, match[1], candidates);
      if (!mention || mention.kind !== 'document') continue;
      const asset = mention.assetId ? project.data.assets.find((a) => a.id === mention.assetId) : undefined;
      const relative = (asset?.filePath || mention.diskFilePath || handleToDiskPath(mention.handle) || '').replace(/\\/g, '/');
      if (!relative || reported.has(relative)) continue;
      reported.add(relative);
      lines.push(`@${match[1]} → project file: ${relative}`);
      fullLine(relative);
    }
  }
  const assets = project?.data.assets ?? [];
  for (const raw of fileLikeWords(request)) {
    const word = raw.replace(/\\/g, '/').replace(/^\/+/, '');
    const lower = word.toLowerCase();
    const fileName = lower.slice(lower.lastIndexOf('/') + 1);
    const asset = assets.find((a) => {
      const path = a.filePath.replace(/\\/g, '/').toLowerCase();
      if (!path) return false;
      return path === lower || path.endsWith(`/${lower}`) || path.slice(path.lastIndexOf('/') + 1) === fileName;
    });
    if (asset) {
      const path = asset.filePath.replace(/\\/g, '/');
      if (reported.has(path)) continue;
      reported.add(path);
      lines.push(`User path "${word}" → project file: ${path}`);
      fullLine(path);
    } else if (lower.startsWith('documents/')) {
      // "Documents/x" names the library; "documents/Documents/x" is already its path on disk and is not nested again.
      const rest = word.slice('documents/'.length);
      const path = `documents/Documents/${rest.toLowerCase().startsWith('documents/') ? rest.slice('documents/'.length) : rest}`;
      if (reported.has(path)) continue;
      reported.add(path);
      lines.push(`User path "${word}" is the Documents library — on disk: ${path}`);
      fullLine(path);
    } else if (projectFolder) {
      if (reported.has(word)) continue;
      reported.add(word);
      lines.push(`Try MCP read_text_file with full path: ${fullProjectPath(projectFolder, word)}`);
    }
  }
  return lines.join('\n');
}

/**
 * The request followed by its path hints. The hints are built from the
 * request, the project folder, the project and the flow; a caller that has
 * built them already may hand them in.
 */
export function appendPathHints(
  request: string, projectFolder: string | null, project?: Project | null, flow?: FlowGraph | null,
  hints: string = buildPathHints(request, projectFolder, project, flow),
): string {
  if (!hints) return request;
  return `${request}\n\n=== Path hints for MCP filesystem tools ===\n${hints}\nUse read_text_file with the full path above (call list_allowed_directories first if needed).`;
}
