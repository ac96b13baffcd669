/**
 * The floating AI chat over the flow canvas: a bubble that opens into a
 * movable, resizable panel with pinned cards, the conversation, the saved
 * history and the composer. Every request carries the project context.
 *
 * A reply belongs to the conversation it was sent from: the history stays
 * usable while a request runs, so another conversation may be open when the
 * answer arrives. The answer (or a failure's rollback) is then written to
 * the sent conversation's history entry and leaves the open one alone.
 *
 * With MCP servers linked to the chat, a send may call their tools; each
 * call waits for the writer's approval in the panel's own dialog.
 */
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { Clock, GripHorizontal, MessageSquare, Minus, Plus, Send, Trash2, X } from 'lucide-react';
import { useProjectStore } from '@/stores/projectStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import type { Project } from '@/lib/model/types';
import type { McpServerSettings } from '@/lib/settings/types';
import { AiServiceError, requestChatReply, type AiChatMessage } from '@/lib/ai/gateway';
import { hasAiConnection } from '@/lib/ai/catalog';
import { useFeatureAiConfig } from '@/components/ai/useModels';
import { aiErrorView, type AiErrorView } from '@/lib/ai/simulationAnalysis';
import { AiErrorMessage } from './AiErrorMessage';
import { buildChatSystemPrompt, findCardInProject } from '@/lib/ai/projectContext';
import { loadChatHistory, newConversationId, removeConversation, upsertConversation, type AiChatConversation } from '@/lib/ai/chatHistory';
import {
  CHAT_BUBBLE_SIZE, CHAT_PANEL_DEFAULT, RESIZE_HANDLES, clampChatPanelPosition, defaultChatPanelPosition, freeChatBubbleSpot, loadChatPanelState,
  resizeChatPanel, saveChatPanelState, type ChatRect, type ResizeHandle,
} from '@/lib/ai/chatPanelGeometry';
import { asksToBuildFlow, asksToReadFile, chatWithTools, type ToolApprovalRequest, type ToolLoopCallbacks } from '@/lib/ai/toolCalling';
import { isFilesystemServer, serversForFeature } from '@/lib/mcp/mcpUse';
import { ChatModelPicker } from './ChatModelPicker';
import { ToolApprovalDialog } from './ToolApprovalDialog';
import './chat.css';

interface OpenConversation { id: string; createdAt: string; messages: AiChatMessage[] }

const freshConversation = (): OpenConversation => ({ id: newConversationId(), createdAt: new Date().toISOString(), messages: [] });

/**
 * Runs after the next paint. A save reads and writes the whole stored
 * history (long conversations make that the slowest step of a send), so it
 * waits until the request is on its way and the answer is on screen.
 */
const afterPaint = (fn: () => void) => {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(fn, 0));
  else setTimeout(fn, 0);
};

/** When the first bubble looks again for a free place, after the canvas has drawn and fitted its cards. */
const BUBBLE_PLACEMENT_DELAYS_MS = [0, 300, 900, 1800];

/** The cards and controls of the canvas view, in the container's pixels (the chat's own parts left out). */
function viewObstacles(container: HTMLElement): ChatRect[] {
  const origin = container.getBoundingClientRect();
  const out: ChatRect[] = [];
  for (const el of container.querySelectorAll<HTMLElement>('.react-flow__node, .react-flow__panel, .flow-canvas-controls, .flow-canvas-drag-hint, button, [role="button"], input, select, textarea, a[href]')) {
    if (el.closest('.qm-chat-bubble, .qm-chat-panel')) continue;
    const r = el.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) continue;
    out.push({ x: r.left - origin.left - container.clientLeft, y: r.top - origin.top - container.clientTop, width: r.width, height: r.height });
  }
  return out;
}

/** The canvas element the panel floats in; the canvas draws it, the panel only finds it. */
function useCanvasContainer(): HTMLElement | null {
  const [container, setContainer] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const find = () => document.querySelector<HTMLElement>('[data-testid="flow-canvas"]');
    const found = find();
    if (found) {
      setContainer(found);
      return undefined;
    }
    const observer = new MutationObserver(() => {
      const el = find();
      if (el) {
        setContainer(el);
        observer.disconnect();
      }
    });
    observer.observe(document.body, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, []);
  return container;
}

function useContainerSize(container: HTMLElement | null) {
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  useLayoutEffect(() => {
    if (!container) return undefined;
    const measure = () => setSize({ width: container.clientWidth, height: container.clientHeight });
    measure();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(container);
    return () => observer.disconnect();
  }, [container]);
  return size;
}

export function AiChatPanel() {
  const project = useProjectStore((s) => s.currentProject);
  const container = useCanvasContainer();
  if (!project || !container) return null;
  return createPortal(<ChatPanelBody project={project} container={container} />, container);
}

function ChatPanelBody({ project, container }: { project: Project; container: HTMLElement }) {
  const { t, i18n } = useTranslation();
  const flowId = useProjectStore((s) => s.currentFlowId);
  const pinned = useUiStore((s) => s.aiChatContextNodeIds);
  const query = useUiStore((s) => s.aiChatQuery);
  const ai = useSettingsStore((s) => s.settings.ai);
  const pinModifier = useSettingsStore((s) => s.settings.flow.aiChatContextModifier);
  const dragModifier = useSettingsStore((s) => s.settings.flow.canvasDragModifier);
  const config = useFeatureAiConfig('chat');
  const configured = hasAiConnection(ai);

  const [conversation, setConversation] = useState<OpenConversation>(freshConversation);
  const [input, setInput] = useState('');
  const [busy, setBusy] = useState<{ conversationId: string } | null>(null);
  const [error, setError] = useState<AiErrorView | null>(null);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [history, setHistory] = useState<AiChatConversation[]>(() => loadChatHistory());
  const [toolStatus, setToolStatus] = useState<string | null>(null);
  const [approval, setApproval] = useState<ToolApprovalRequest | null>(null);
  const approvalAnswer = useRef<((answer: 'allow' | 'deny') => void) | null>(null);

  const linkedServers = useMemo(
    () => serversForFeature(ai.mcpServers ?? [], ai.features?.chat?.mcpServerIds),
    [ai.mcpServers, ai.features],
  );

  const openId = useRef(conversation.id);
  openId.current = conversation.id;
  const latest = useRef({ project, flowId, pinned });
  latest.current = { project, flowId, pinned };
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      // A closed panel can no longer ask: the waiting tool call is denied, never left hanging.
      approvalAnswer.current?.('deny');
      approvalAnswer.current = null;
    };
  }, []);

  const answerApproval = (answer: 'allow' | 'deny') => {
    const resolve = approvalAnswer.current;
    approvalAnswer.current = null;
    setApproval(null);
    resolve?.(answer);
  };

  // ---- geometry ----
  const containerSize = useContainerSize(container);
  const [geometry, setGeometry] = useState<{ x: number; y: number; width: number; height: number; collapsed: boolean } | null>(null);
  const bubbleRef = useRef<HTMLDivElement>(null);
  const bubbleSize = () => {
    const el = bubbleRef.current;
    return el && el.offsetWidth > 0 ? { width: el.offsetWidth, height: el.offsetHeight } : CHAT_BUBBLE_SIZE;
  };
  // Until the writer moves or opens it, the first bubble looks for a place
  // that covers no card or control of the view as the canvas settles.
  const autoPlace = useRef(false);
  useLayoutEffect(() => {
    if (geometry || !containerSize) return;
    const saved = loadChatPanelState();
    if (saved) {
      const box = saved.collapsed ? CHAT_BUBBLE_SIZE : saved;
      setGeometry({ ...saved, ...clampChatPanelPosition(saved.x, saved.y, box.width, box.height, containerSize.width, containerSize.height) });
    } else {
      // A first start shows the bubble: the open panel would cover a fifth of the canvas before the writer asked for it.
      autoPlace.current = true;
      setGeometry({ ...defaultChatPanelPosition(containerSize.height), ...CHAT_PANEL_DEFAULT, collapsed: true });
    }
  }, [geometry, containerSize]);
  const placed = geometry !== null;
  useEffect(() => {
    if (!placed || !autoPlace.current) return undefined;
    const place = () => {
      if (!autoPlace.current) return;
      const spot = freeChatBubbleSpot(
        { width: container.clientWidth, height: container.clientHeight },
        bubbleSize(),
        viewObstacles(container),
      );
      if (spot) setGeometry((g) => (g && g.collapsed && (g.x !== spot.x || g.y !== spot.y) ? { ...g, ...spot } : g));
    };
    const timers = BUBBLE_PLACEMENT_DELAYS_MS.map((ms) => setTimeout(place, ms));
    return () => timers.forEach(clearTimeout);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [placed, container]);
  useEffect(() => {
    if (geometry) saveChatPanelState(geometry);
  }, [geometry]);
  // A change of size, collapse or container clamps the position again, so the panel stays in reach.
  const sizeKey = geometry ? `${geometry.width}x${geometry.height}:${geometry.collapsed}` : '';
  useLayoutEffect(() => {
    if (!geometry || !containerSize) return;
    const box = geometry.collapsed ? bubbleSize() : geometry;
    const next = clampChatPanelPosition(geometry.x, geometry.y, box.width, box.height, containerSize.width, containerSize.height);
    if (next.x !== geometry.x || next.y !== geometry.y) setGeometry({ ...geometry, ...next });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sizeKey, containerSize?.width, containerSize?.height]);

  const setCollapsed = (collapsed: boolean) => {
    if (!collapsed) autoPlace.current = false;
    setGeometry((g) => (g ? { ...g, collapsed } : g));
  };

  /** The header moves with a plain left-button drag as well as with the canvas pan gesture; the bubble only with the latter (a click opens it). */
  const startsMove = (event: ReactPointerEvent, onHeader: boolean) => {
    const target = event.target as HTMLElement;
    if (target.closest('button, textarea, input, label, select')) return false;
    if (onHeader && event.button === 0 && !event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey) return true;
    if (dragModifier === 'middle') return event.button === 1;
    const held = { ctrl: event.ctrlKey, alt: event.altKey, shift: event.shiftKey, meta: event.metaKey }[dragModifier as 'ctrl'];
    return event.button === 0 && !!held;
  };
  const onMoveStart = (event: ReactPointerEvent) => {
    if (!geometry || !containerSize || !startsMove(event, !geometry.collapsed)) return;
    autoPlace.current = false;
    event.preventDefault();
    event.stopPropagation();
    const start = { x: geometry.x, y: geometry.y, px: event.clientX, py: event.clientY };
    const box = geometry.collapsed ? bubbleSize() : geometry;
    document.body.classList.add('flow-canvas-grabbing');
    const move = (e: PointerEvent) => {
      const next = clampChatPanelPosition(start.x + e.clientX - start.px, start.y + e.clientY - start.py, box.width, box.height, container.clientWidth, container.clientHeight);
      setGeometry((g) => (g ? { ...g, ...next } : g));
    };
    // The release point places the panel too: a move the browser merged
    // into the release is not lost.
    const end = (e: PointerEvent) => {
      if (e.type === 'pointerup') move(e);
      document.body.classList.remove('flow-canvas-grabbing');
      window.removeEventListener('pointermove', move, true);
      window.removeEventListener('pointerup', end, true);
      window.removeEventListener('pointercancel', end, true);
    };
    window.addEventListener('pointermove', move, true);
    window.addEventListener('pointerup', end, true);
    window.addEventListener('pointercancel', end, true);
  };
  const onResizeStart = (handle: ResizeHandle) => (event: ReactPointerEvent) => {
    if (!geometry || event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    const start = { x: geometry.x, y: geometry.y, width: geometry.width, height: geometry.height };
    const px = event.clientX;
    const py = event.clientY;
    const move = (e: PointerEvent) => {
      const next = resizeChatPanel(handle, start, e.clientX - px, e.clientY - py, { width: container.clientWidth, height: container.clientHeight });
      setGeometry((g) => (g ? { ...g, ...next } : g));
    };
    const end = (e: PointerEvent) => {
      if (e.type === 'pointerup') move(e);
      window.removeEventListener('pointermove', move, true);
      window.removeEventListener('pointerup', end, true);
      window.removeEventListener('pointercancel', end, true);
    };
    window.addEventListener('pointermove', move, true);
    window.addEventListener('pointerup', end, true);
    window.addEventListener('pointercancel', end, true);
  };

  // ---- pinned cards ----
  useEffect(() => {
    const ids = useUiStore.getState().aiChatContextNodeIds;
    if (ids.length === 0) return;
    const keep = new Set(ids.filter((id) => findCardInProject(project, id) !== null));
    if (keep.size !== ids.length) useUiStore.getState().pruneAiChatContextNodeIds(keep);
  }, [project]);
  const chips = pinned
    .map((id) => ({ id, card: findCardInProject(project, id)?.node }))
    .filter((c): c is { id: string; card: NonNullable<typeof c.card> } => c.card !== undefined);

  // ---- history ----
  const save = useCallback((id: string, createdAt: string, messages: AiChatMessage[]) => {
    if (messages.length === 0) return;
    const next = upsertConversation(loadChatHistory(), { id, createdAt, messages, projectName: latest.current.project.meta?.name });
    if (live.current) setHistory(next);
  }, []);

  const errorText = useCallback(
    (err: unknown) => {
      const known = err instanceof AiServiceError ? err : new AiServiceError('AI_UNKNOWN');
      return aiErrorView((key) => (i18n.exists(key) ? t(key) : null), 'ai.chat.errors.', known);
    },
    [t, i18n],
  );

  /**
   * Sends `before` + the user message for one conversation and settles the
   * answer into that conversation only. `rollback` is what the conversation
   * holds again after a failure.
   */
  const run = useCallback(
    (
      sent: OpenConversation, withUser: AiChatMessage[], systemPrompt: string, onFailure: (message: string) => void,
      servers: readonly McpServerSettings[] = [],
    ) => {
      if (!config) return;
      setBusy({ conversationId: sent.id });
      const callbacks: ToolLoopCallbacks = {
        onToolsRegistered: ({ toolNames }) => {
          if (live.current) setToolStatus(t('ai.chat.mcpToolsReady', { count: toolNames.length, tools: toolNames.slice(0, 4).join(', ') }));
        },
        onToolStart: ({ toolName, serverLabel }) => {
          if (live.current) setToolStatus(t('ai.chat.toolRunning', { tool: toolName, server: serverLabel }));
        },
        onToolEnd: () => {
          if (live.current) setToolStatus(null);
        },
        requestToolApproval: (request) => {
          if (!live.current) return Promise.resolve('deny');
          // Only one request runs at a time, so at most one approval is waiting.
          approvalAnswer.current?.('deny');
          return new Promise((resolve) => {
            approvalAnswer.current = resolve;
            setApproval(request);
          });
        },
      };
      const reply = servers.length > 0
        ? chatWithTools(config, systemPrompt, withUser, servers, callbacks)
        : requestChatReply(config, withUser, systemPrompt);
      reply.then(
        (answer) => {
          const messages = [...withUser, { role: 'assistant' as const, content: answer }];
          if (live.current) setConversation((open) => (open.id === sent.id ? { ...open, messages } : open));
          afterPaint(() => save(sent.id, sent.createdAt, messages));
        },
        (err: unknown) => {
          const rolledBack = sent.messages;
          // Deferred like every save, so it lands after the sent message's own save.
          if (rolledBack.length > 0) afterPaint(() => save(sent.id, sent.createdAt, rolledBack));
          if (!live.current) return;
          const sameOpen = openId.current === sent.id;
          setConversation((open) => (open.id === sent.id ? { ...open, messages: rolledBack } : open));
          if (sameOpen) {
            setError(errorText(err));
            onFailure(withUser[withUser.length - 1].content);
          }
        },
      ).finally(() => {
        approvalAnswer.current?.('deny');
        approvalAnswer.current = null;
        if (!live.current) return;
        setBusy(null);
        setToolStatus(null);
        setApproval(null);
      });
    },
    [config, save, errorText, t],
  );

  const send = () => {
    const text = input.trim();
    if (text === '' || busy || !config) return;
    setError(null);
    setToolStatus(null);
    const withUser = [...conversation.messages, { role: 'user' as const, content: text }];
    setConversation({ ...conversation, messages: withUser });
    setInput('');
    const { flowId: fid, pinned: ids } = latest.current;
    const prompt = buildChatSystemPrompt(project, fid, ids);
    run(conversation, withUser, prompt, (message) => setInput((current) => (current === '' ? message : current)), linkedServers);
    afterPaint(() => save(conversation.id, conversation.createdAt, withUser));
  };

  // ---- a question from card help: waits for a project, a configuration and no running request ----
  useEffect(() => {
    if (!query || !config || busy) return;
    const ui = useUiStore.getState();
    ui.clearAiChatQuery();
    setCollapsed(false);
    setHistoryOpen(false);
    setError(null);
    const message = typeof query.message === 'string' ? query.message : '';
    const ids = Array.isArray(query.contextNodeIds) ? query.contextNodeIds.filter((x): x is string => typeof x === 'string') : [];
    const kinds = Array.isArray(query.contextKinds) ? query.contextKinds.filter((x): x is string => typeof x === 'string') : [];
    for (const id of ids) ui.addAiChatContextNode(id);
    if (message.trim() === '') return;
    const withUser = [...conversation.messages, { role: 'user' as const, content: message }];
    setConversation({ ...conversation, messages: withUser });
    const union = [...new Set([...latest.current.pinned, ...ids])];
    run(conversation, withUser, buildChatSystemPrompt(project, latest.current.flowId, union, kinds), () => undefined);
    afterPaint(() => save(conversation.id, conversation.createdAt, withUser));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query, config, busy]);

  const newChat = () => {
    setConversation(freshConversation());
    setError(null);
    setHistoryOpen(false);
  };
  const openEntry = (entry: AiChatConversation) => {
    setConversation({ id: entry.id, createdAt: entry.createdAt, messages: entry.messages });
    setError(null);
    setHistoryOpen(false);
  };
  const deleteEntry = (id: string) => {
    setHistory((list) => removeConversation(list, id));
    if (id === conversation.id) setConversation(freshConversation());
  };

  // ---- scrolling to the end ----
  const listRef = useRef<HTMLDivElement>(null);
  const thinking = busy !== null && busy.conversationId === conversation.id;
  useEffect(() => {
    const el = listRef.current;
    if (el) el.scrollTo?.({ top: el.scrollHeight, behavior: 'smooth' });
  }, [conversation.messages, thinking, historyOpen]);

  if (!geometry) return null;

  const approvalDialog = <ToolApprovalDialog pending={approval} onAllow={() => answerApproval('allow')} onDeny={() => answerApproval('deny')} />;

  if (geometry.collapsed) {
    return (
      <>
      {approvalDialog}
      <div
        ref={bubbleRef}
        className="qm-chat-bubble"
        role="button"
        tabIndex={0}
        title={t('ai.chat.open')}
        aria-label={t('ai.chat.open')}
        data-testid="ai-chat-bubble"
        style={{ left: geometry.x, top: geometry.y }}
        onPointerDown={onMoveStart}
        onClick={() => setCollapsed(false)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            setCollapsed(false);
          }
        }}
      >
        <MessageSquare size={16} aria-hidden />
        <span>{t('ai.chat.title')}</span>
      </div>
      </>
    );
  }

  const modifierName = t(`settings.flow.modifiers.${pinModifier}`);
  const asked = input.trim();
  const hint = asksToBuildFlow(asked)
    ? 'ai.chat.hints.useFlowBuild'
    : asksToReadFile(asked) && !linkedServers.some(isFilesystemServer)
      ? 'ai.chat.hints.needFilesystemMcp'
      : null;
  const onInputKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      send();
    }
  };

  return (
    <>
    {approvalDialog}
    <div
      className="qm-chat-panel"
      data-testid="ai-chat-panel"
      style={{ left: geometry.x, top: geometry.y, width: geometry.width, height: geometry.height }}
    >
      {RESIZE_HANDLES.map((handle) => (
        <div key={handle} className={`qm-chat-resize qm-chat-resize-${handle}`} data-handle={handle} onPointerDown={onResizeStart(handle)} />
      ))}
      <div className="qm-chat-header" onPointerDown={onMoveStart}>
        <GripHorizontal size={14} className="qm-chat-grip" aria-hidden />
        <span className="qm-chat-title">{t('ai.chat.title')}</span>
        <button
          type="button"
          className={`qm-icon-button${historyOpen ? ' is-active' : ''}`}
          title={historyOpen ? t('ai.chat.historyBack') : t('ai.chat.history')}
          aria-label={historyOpen ? t('ai.chat.historyBack') : t('ai.chat.history')}
          onClick={() => {
            if (!historyOpen) setHistory(loadChatHistory());
            setHistoryOpen(!historyOpen);
          }}
        >
          <Clock size={15} aria-hidden />
        </button>
        <button
          type="button"
          className="qm-icon-button"
          title={t('ai.chat.newChat')}
          aria-label={t('ai.chat.newChat')}
          disabled={busy !== null || (conversation.messages.length === 0 && !historyOpen)}
          onClick={newChat}
        >
          <Plus size={15} aria-hidden />
        </button>
        <button type="button" className="qm-icon-button" title={t('ai.chat.minimize')} aria-label={t('ai.chat.minimize')} onClick={() => setCollapsed(true)}>
          <Minus size={15} aria-hidden />
        </button>
      </div>

      {!historyOpen && chips.length > 0 ? (
        <div className="qm-chat-chips" data-testid="ai-chat-chips">
          {chips.map(({ id, card }) => (
            <span key={id} className="qm-chat-chip">
              <span className="qm-chat-chip-label">{(card.data?.label ?? '').trim() || t(`flow.kinds.${card.kind}`)}</span>
              <button
                type="button"
                title={t('ai.chat.removeContext')}
                aria-label={t('ai.chat.removeContext')}
                onClick={() => useUiStore.getState().removeAiChatContextNode(id)}
              >
                <X size={12} aria-hidden />
              </button>
            </span>
          ))}
        </div>
      ) : null}

      <div className="qm-chat-body" ref={listRef} data-testid={historyOpen ? 'ai-chat-history' : 'ai-chat-messages'}>
        {historyOpen ? (
          history.length === 0 ? (
            <div className="qm-chat-empty">
              <p>{t('ai.chat.historyEmpty')}</p>
              <button type="button" className="qm-button" onClick={newChat}>
                {t('ai.chat.historyBack')}
              </button>
            </div>
          ) : (
            <ul className="qm-chat-history">
              {history.map((entry) => (
                <li
                  key={entry.id}
                  className={`qm-chat-history-entry${entry.id === conversation.id ? ' is-open' : ''}`}
                  tabIndex={0}
                  onClick={() => openEntry(entry)}
                  onKeyDown={(e) => {
                    if (e.target !== e.currentTarget) return;
                    if (e.key === 'Enter' || e.key === ' ') {
                      e.preventDefault();
                      openEntry(entry);
                    }
                  }}
                >
                  <div className="qm-chat-history-text">
                    <div className="qm-chat-history-title">{entry.title}</div>
                    <div className="qm-chat-history-meta">
                      {new Date(entry.updatedAt).toLocaleString(i18n.language)}
                      {' · '}
                      {t('ai.chat.historyMessages', { count: entry.messages.length })}
                      {entry.projectName ? ` · ${entry.projectName}` : ''}
                    </div>
                  </div>
                  <button
                    type="button"
                    className="qm-chat-history-delete"
                    title={t('ai.chat.historyDelete')}
                    aria-label={t('ai.chat.historyDelete')}
                    onClick={(e) => {
                      e.stopPropagation();
                      deleteEntry(entry.id);
                    }}
                  >
                    <Trash2 size={13} aria-hidden />
                  </button>
                </li>
              ))}
            </ul>
          )
        ) : conversation.messages.length === 0 && !thinking ? (
          <div className="qm-chat-empty">
            <p>{t('ai.chat.empty')}</p>
            <p className="qm-chat-muted">{t('ai.chat.pinContextHint', { modifier: modifierName })}</p>
          </div>
        ) : (
          <>
            {conversation.messages.map((m, i) => (
              <div key={i} className={`qm-chat-message is-${m.role}`}>
                <div className="qm-chat-role">{m.role === 'user' ? t('ai.chat.you') : t('ai.chat.assistant')}</div>
                <div className="qm-chat-text">{m.content}</div>
              </div>
            ))}
            {thinking ? <div className="qm-chat-thinking" data-testid="ai-chat-status">{toolStatus ?? t('ai.chat.thinking')}</div> : null}
          </>
        )}
      </div>

      {error !== null ? (
        <div className="qm-chat-error" role="alert" data-testid="ai-chat-error">
          <AiErrorMessage error={error} />
          <button type="button" aria-label={t('common.close')} onClick={() => setError(null)}>
            <X size={12} aria-hidden />
          </button>
        </div>
      ) : null}

      {configured ? (
        <div className="qm-chat-composer">
          {hint ? (
            <div className="qm-chat-hint" role="status" data-testid="ai-chat-hint">
              {t(hint)}
            </div>
          ) : null}
          <textarea
            rows={2}
            value={input}
            placeholder={t('ai.chat.placeholder')}
            disabled={busy !== null}
            onChange={(e) => setInput(e.target.value)}
            onKeyDown={onInputKey}
            aria-label={t('ai.chat.placeholder')}
          />
          <div className="qm-chat-composer-row">
            <ChatModelPicker disabled={busy !== null} />
            <button type="button" className="qm-button qm-button-primary qm-chat-send" disabled={busy !== null || input.trim() === ''} onClick={send}>
              <Send size={13} aria-hidden />
              {busy !== null ? t('common.working') : t('ai.chat.send')}
            </button>
          </div>
          {linkedServers.length > 0 ? (
            <div className="qm-chat-mcp" data-testid="ai-chat-mcp">{t('ai.chat.mcpActive', { count: linkedServers.length })}</div>
          ) : null}
        </div>
      ) : (
        <div className="qm-chat-composer qm-chat-unconfigured">
          <p>{t('ai.chat.notConfigured')}</p>
          <button type="button" className="qm-chat-link" onClick={() => useUiStore.getState().openSettings('ai')}>
            {t('ai.openSettings')}
          </button>
        </div>
      )}
    </div>
    </>
  );
}
