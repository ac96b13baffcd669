/**
 * The dialogue copilot under a dialogue card's toolbar: shows what it will
 * send, runs one action at a time with the copilot's model and offers the
 * answer for Apply. Linked MCP servers first add referenced project files
 * and, where the request needs it, external context gathered with tools.
 */
import { memo, useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useVirtualizer } from '@tanstack/react-virtual';
import { Sparkles } from 'lucide-react';
import { useProjectStore } from '@/stores/projectStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { hasAiConnection } from '@/lib/ai/catalog';
import { useFeatureAiConfig } from '@/components/ai/useModels';
import { AiServiceError } from '@/lib/ai/gateway';
import { aiErrorView, type AiErrorView } from '@/lib/ai/simulationAnalysis';
import { addPromptHistory } from '@/lib/ai/promptHistory';
import type { ToolApprovalRequest } from '@/lib/ai/toolCalling';
import { serversForFeature } from '@/lib/mcp/mcpUse';
import {
  buildCopilotAppendix, copilotPresetActions, generateDialogueLine, hasCopilotContext,
  type CopilotHistoryLine, type DialogueCopilotAction, type DialogueCopilotContext,
} from '@/lib/ai/dialogueCopilot';
import { PromptHistoryButton } from '@/components/ai/PromptHistoryButton';
import { ToolApprovalDialog } from '@/components/ai/ToolApprovalDialog';
import { AiErrorMessage } from '@/components/ai/AiErrorMessage';
import './dialogueCopilot.css';

export interface DialogueCopilotPanelProps {
  context: DialogueCopilotContext;
  onApply(text: string): void;
  onClose(): void;
}

const SCOPE = 'dialogueCopilot';

export function DialogueCopilotPanel({ context, onApply, onClose }: DialogueCopilotPanelProps) {
  const { t, i18n } = useTranslation();
  const ai = useSettingsStore((s) => s.settings.ai);
  const config = useFeatureAiConfig('dialogueCopilot');
  const servers = serversForFeature(ai.mcpServers, ai.features.dialogueCopilot?.mcpServerIds);
  const configured = hasAiConnection(ai);

  const [instruction, setInstruction] = useState('');
  const [suggestion, setSuggestion] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<AiErrorView | null>(null);
  const [toolStatus, setToolStatus] = useState<string | null>(null);
  const [approval, setApproval] = useState<{ request: ToolApprovalRequest; resolve(answer: 'allow' | 'deny'): void } | null>(null);

  // A request that ends after the popover closed has nowhere to show its answer.
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  // Closing while a tool call waits for approval answers it with Deny, so the tool loop ends.
  const approvalRef = useRef(approval);
  approvalRef.current = approval;
  useEffect(() => () => approvalRef.current?.resolve('deny'), []);

  const textPresent = context.text.trim() !== '';
  const history = context.conversationHistory ?? [];
  const canWrite = hasCopilotContext(context);
  const instructionBlank = instruction.trim() === '';

  const errorView = (err: unknown): AiErrorView => {
    const code = err instanceof AiServiceError ? err.code : 'AI_UNKNOWN';
    const key = `flow.copilot.errors.${code}`;
    const message = err instanceof AiServiceError ? err.message : '';
    if (code === 'AI_REQUEST_FAILED' && message !== code) {
      // A provider's answer: its own words, the raw body under Details.
      return aiErrorView((k) => (i18n.exists(k) ? t(k, { path: '' }) : null), 'flow.copilot.errors.', err);
    }
    return { text: i18n.exists(key) ? t(key, { path: message }) : code };
  };

  const run = async (action: DialogueCopilotAction) => {
    if (!config || busy) return;
    if (action !== 'custom' && (action === 'generate' || !textPresent) && !canWrite) return;
    setError(null);
    setToolStatus(null);
    setBusy(true);
    const typed = action === 'custom' ? instruction : undefined;
    if (action === 'custom' && !instructionBlank) addPromptHistory(SCOPE, instruction);
    try {
      const { currentProject: project, currentFlowId, projectPath } = useProjectStore.getState();
      const flow = project && currentFlowId && Object.hasOwn(project.data.flows, currentFlowId) ? project.data.flows[currentFlowId] : null;
      const appendix = await buildCopilotAppendix({
        context, action, instruction: typed, servers, config, project, flow, projectFolder: projectPath,
        callbacks: {
          onToolsRegistered: ({ toolNames }) => {
            if (live.current) setToolStatus(t('ai.chat.mcpToolsReady', { count: toolNames.length, tools: toolNames.slice(0, 4).join(', ') }));
          },
          onToolStart: ({ serverLabel, toolName }) => {
            if (live.current) setToolStatus(t('ai.chat.toolRunning', { tool: toolName, server: serverLabel }));
          },
          onToolEnd: () => {
            if (live.current) setToolStatus(null);
          },
          requestToolApproval: (request) =>
            live.current
              ? new Promise<'allow' | 'deny'>((resolve) => setApproval({ request, resolve }))
              : Promise.resolve('deny'),
        },
      });
      const answer = await generateDialogueLine(config, context, action, typed, { userMessageAppendix: appendix });
      if (live.current) setSuggestion(answer);
    } catch (err) {
      if (live.current) setError(errorView(err));
    } finally {
      if (live.current) {
        setBusy(false);
        setToolStatus(null);
        setApproval(null);
      }
    }
  };

  const answerApproval = (answer: 'allow' | 'deny') => {
    approval?.resolve(answer);
    setApproval(null);
  };

  const working = t('common.working');
  const label = (text: string) => (busy ? working : text);
  const generateEnabled = !busy && !!config && canWrite;
  const presetsEnabled = !busy && !!config && textPresent;
  const customEnabled = !busy && !!config && (textPresent ? !instructionBlank : !instructionBlank || canWrite);
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

  let preview: ReactNode;
  if (textPresent) {
    preview = (
      <section className="qm-copilot-section">
        <div className="qm-copilot-heading">{t('flow.copilot.sourcePreview')}</div>
        <div className="qm-copilot-preview" data-testid="copilot-source">{context.text.trim()}</div>
      </section>
    );
  } else {
    const parts = [context.sceneLabel?.trim(), context.speakerName?.trim() ? t('flow.copilot.speakerContext', { name: context.speakerName.trim() }) : '', context.speakerNotes?.trim()]
      .filter((p): p is string => !!p);
    preview = (
      <section className="qm-copilot-section">
        <div className="qm-copilot-heading">{t('flow.copilot.contextPreview')}</div>
        <div className="qm-copilot-preview">{parts.length > 0 ? parts.join(' · ') : t('flow.copilot.emptyContext')}</div>
      </section>
    );
  }

  return (
    <div
      className="flow-card-popover qm-copilot nodrag nopan nowheel"
      data-testid="dialogue-copilot"
      onPointerDown={stop}
      onMouseDown={stop}
      onClick={stop}
      onDoubleClick={stop}
      onWheel={stop}
      onKeyDown={stop}
    >
      <div className="qm-copilot-title">
        <Sparkles size={14} />
        <span>{t('flow.copilot.title')}</span>
      </div>
      {!configured ? <p className="qm-copilot-warning">{t('flow.copilot.notConfigured')}</p> : null}
      {!textPresent ? <p className="qm-copilot-hint">{t('flow.copilot.generateHint')}</p> : null}
      {history.length > 0 ? (
        <section className="qm-copilot-section">
          <div className="qm-copilot-heading">{t('flow.copilot.conversationSoFar')}</div>
          <CopilotHistory lines={history} label={t('flow.copilot.conversationSoFar')} />
        </section>
      ) : null}
      {preview}
      {!textPresent ? (
        <button type="button" className="qm-copilot-action qm-copilot-wide" disabled={!generateEnabled} onClick={() => void run('generate')}>
          {label(t('flow.copilot.presets.generate'))}
        </button>
      ) : null}
      <div className="qm-copilot-presets">
        {copilotPresetActions.map((action) => (
          <button key={action} type="button" className="qm-copilot-action" disabled={!presetsEnabled} onClick={() => void run(action)}>
            {label(t(`flow.copilot.presets.${action}`))}
          </button>
        ))}
        {textPresent ? (
          <button type="button" className="qm-copilot-action" disabled={!presetsEnabled} onClick={() => void run('generate')}>
            {label(t('flow.copilot.presets.generate'))}
          </button>
        ) : null}
      </div>
      <div className="qm-copilot-custom-head">
        <span className="qm-copilot-heading">{t('flow.copilot.customInstruction')}</span>
        <PromptHistoryButton scope={SCOPE} onSelect={setInstruction} />
      </div>
      <input
        className="qm-copilot-input"
        value={instruction}
        aria-label={t('flow.copilot.customInstruction')}
        placeholder={textPresent ? t('flow.copilot.customPlaceholder') : t('flow.copilot.generatePlaceholder')}
        onChange={(e) => setInstruction(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && customEnabled) void run('custom');
        }}
      />
      <button type="button" className="qm-copilot-action" disabled={!customEnabled} onClick={() => void run('custom')}>
        {label(t('flow.copilot.runCustom'))}
      </button>
      {error ? <p className="qm-copilot-error" role="alert" data-testid="copilot-error"><AiErrorMessage error={error} /></p> : null}
      {toolStatus ? <p className="qm-copilot-status" data-testid="copilot-status">{toolStatus}</p> : null}
      {servers.length > 0 ? <p className="qm-copilot-status">{t('flow.copilot.mcpActive', { count: servers.length })}</p> : null}
      {suggestion !== null ? (
        <section className="qm-copilot-section">
          <div className="qm-copilot-heading">{t('flow.copilot.result')}</div>
          <div className="qm-copilot-preview qm-copilot-suggestion" data-testid="copilot-suggestion">{suggestion}</div>
        </section>
      ) : null}
      <div className="qm-copilot-footer">
        <button type="button" className="qm-copilot-action" onClick={onClose}>
          {t('common.cancel')}
        </button>
        <button
          type="button"
          className="qm-copilot-action qm-copilot-primary"
          disabled={suggestion === null || busy}
          onClick={() => {
            if (suggestion === null) return;
            onApply(suggestion);
            onClose();
          }}
        >
          {t('flow.copilot.apply')}
        </button>
      </div>
      <ToolApprovalDialog pending={approval?.request} onAllow={() => answerApproval('allow')} onDeny={() => answerApproval('deny')} />
    </div>
  );
}

/** A row's height before it is drawn: about 40 characters wrap to a 17px line in the box. */
const HISTORY_LINE_PX = 17;
const HISTORY_LINE_CHARS = 40;
const HISTORY_BOX_HEIGHT = 96;
const HISTORY_PAD = 4;

const estimatedRowHeight = (line: CopilotHistoryLine) =>
  HISTORY_LINE_PX * Math.max(1, Math.ceil(((line.speakerName ? line.speakerName.length + 2 : 0) + line.text.length) / HISTORY_LINE_CHARS));

/**
 * The earlier lines of the scene in their scrolling box. A long scene has
 * thousands of them and only a handful fit, so only the rows in view (and a
 * few beyond its edges) are drawn, in a block as tall as all of them, and
 * scrolling draws the rest. Each row tells a screen reader its place in the
 * whole list, and the box takes focus so the keyboard can scroll it. Rows far
 * away are only estimated until drawn, so End and Home go to the last and
 * first row themselves rather than to an offset that may still move. Typing
 * in the instruction field leaves it alone.
 */
const CopilotHistory = memo(function CopilotHistory({ lines, label }: { lines: CopilotHistoryLine[]; label: string }) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: lines.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (index) => estimatedRowHeight(lines[index]),
    overscan: 6,
    paddingStart: HISTORY_PAD,
    paddingEnd: HISTORY_PAD,
    scrollPaddingStart: HISTORY_PAD,
    scrollPaddingEnd: HISTORY_PAD,
    // The first frame, before the box is measured, already draws what fills it.
    initialRect: { width: 0, height: HISTORY_BOX_HEIGHT },
  });
  return (
    <div
      ref={scrollRef}
      className="qm-copilot-history"
      data-testid="copilot-history"
      role="list"
      aria-label={label}
      tabIndex={0}
      onKeyDown={(e) => {
        if (e.key !== 'End' && e.key !== 'Home') return;
        e.preventDefault();
        if (e.key === 'End') virtualizer.scrollToIndex(lines.length - 1, { align: 'end' });
        else virtualizer.scrollToIndex(0, { align: 'start' });
      }}
    >
      <div className="qm-copilot-history-rows" role="presentation" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const line = lines[item.index];
          return (
            <div
              key={item.key}
              ref={virtualizer.measureElement}
              data-index={item.index}
              role="listitem"
              aria-posinset={item.index + 1}
              aria-setsize={lines.length}
              className="qm-copilot-history-line"
              style={{ transform: `translateY(${item.start}px)` }}
            >
              {line.speakerName ? (
                <>
                  <strong>{line.speakerName}</strong>
                  {': '}
                </>
              ) : null}
              {line.text}
            </div>
          );
        })}
      </div>
    </div>
  );
});
