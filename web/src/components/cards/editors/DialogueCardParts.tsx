/**
 * The dialogue card's own parts on top of the card shell. On an ordinary flow
 * a dialogue card is a scene (its cast, its badge, the way into its lines);
 * inside a scene's flow it is one spoken line (its speaker, the reply to it,
 * its voice-over). Which one follows the flow on the canvas, not the data.
 */
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { MessageSquarePlus, Mic, Plus, Sparkles, UserPlus, UserRound, Volume2, X } from 'lucide-react';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';
import { AssetPickerDialog } from '@/components/assets/AssetPickerDialog';
import { entityDisplayName } from '@/lib/model/entities';
import { suggestedAudioFileName } from '@/lib/dialogue/dialogueScript';
import { sceneCast, sceneLineCount, suggestNextSpeaker } from '@/lib/flow/dialogueScenes';
import { sceneOwnerOf, sceneSpeakersKey, scriptLineNumber } from '@/lib/flow/dialogueCardModel';
import type { Entity, FlowNodeData } from '@/lib/model/types';
import { dialogueCopilotContext, type DialogueCopilotContext } from '@/lib/ai/dialogueCopilot';
import { DialogueCopilotPanel } from '@/components/dialogue/DialogueCopilotPanel';
import { EntityPicker } from '../pickers/EntityPicker';
import { NO_DRAG } from './StateRefEditors';

const store = () => useProjectStore.getState();
type Dialog = 'voice' | 'speaker' | 'cast' | null;

export interface DialogueCardInput {
  /** Off for every other kind: then nothing is read from the store. */
  enabled: boolean;
  id: string;
  data: FlowNodeData;
  /** The label and content as typed (they may run ahead of the store). */
  label: string;
  content: string;
  popover: string | null;
  setPopover(next: string | null | ((p: string | null) => string | null)): void;
  /** Writes a patch to the canvas's copy of the card at once. */
  setCanvasData(patch: Record<string, unknown>): void;
  /** Replaces the typed label (when choosing a speaker names the line). */
  setLabel(text: string): void;
  /** Replaces the typed content (when the copilot's suggestion is applied). */
  setContent(text: string): void;
  enter(): void;
}

function useEntity(id: string | undefined): Entity | undefined {
  return useProjectStore((s) => (id ? s.currentProject?.data.entities.find((e) => e.id === id) : undefined));
}

function useEntityName(entity: Entity | undefined): string | undefined {
  return useProjectStore((s) => (entity ? entityDisplayName(entity, s.currentProject?.data.entityTemplates.find((t) => t.id === entity.templateId)) : undefined));
}

export function useDialogueCard(input: DialogueCardInput) {
  const { t } = useTranslation();
  const { enabled, id, data, label, content, popover, setPopover, setCanvasData } = input;
  const [dialog, setDialog] = useState<Dialog>(null);
  const [copilotContext, setCopilotContext] = useState<DialogueCopilotContext | null>(null);
  const flowId = useProjectStore((s) => s.currentFlowId);
  const lineMode = useProjectStore((s) => enabled && !!s.currentProject && sceneOwnerOf(s.currentProject.data.flows, s.currentFlowId) !== undefined);
  const sceneLabel = useProjectStore((s) => {
    if (!lineMode || !s.currentProject) return '';
    const owner = sceneOwnerOf(s.currentProject.data.flows, s.currentFlowId);
    return owner && typeof owner.data.label === 'string' ? owner.data.label.trim() : '';
  });
  const cast = useMemo(() => (enabled ? sceneCast(data) : []), [enabled, data]);
  const speakerId = !enabled ? undefined : lineMode ? (typeof data.speakerEntityId === 'string' && data.speakerEntityId ? data.speakerEntityId : undefined) : cast[0];
  const speaker = useEntity(speakerId);
  const speakerName = useEntityName(speaker);
  const innerLines = useProjectStore((s) => (enabled && !lineMode && s.currentProject ? sceneLineCount(s.currentProject, typeof data.childFlowId === 'string' ? data.childFlowId : undefined) : 0));
  const speakersKey = useProjectStore((s) => (lineMode && s.currentProject && s.currentFlowId ? sceneSpeakersKey(s.currentProject, s.currentFlowId) : '[]'));
  const speakers = useMemo(() => JSON.parse(speakersKey) as { entityId: string; name: string }[], [speakersKey]);
  const edges = useProjectStore((s) => (lineMode && s.currentProject && s.currentFlowId ? s.currentProject.data.flows[s.currentFlowId]?.edges : undefined));
  const suggested = useMemo(() => {
    const p = store().currentProject;
    return lineMode && p && flowId ? suggestNextSpeaker(p, flowId, id) : undefined;
    // Worked out again when the speaker or the connections change.
  }, [lineMode, flowId, id, speakerId, edges]); // eslint-disable-line react-hooks/exhaustive-deps
  const lineNumber = useProjectStore((s) =>
    lineMode && s.currentProject && s.currentFlowId ? scriptLineNumber(s.currentProject.data.flows[s.currentFlowId], id) : 1,
  );
  const voiceAssetId = enabled && typeof data.voiceAssetId === 'string' && data.voiceAssetId ? data.voiceAssetId : undefined;
  const voiceName = useProjectStore((s) => {
    const asset = voiceAssetId ? s.currentProject?.data.assets.find((a) => a.id === voiceAssetId) : undefined;
    return asset && asset.kind === 'audio' ? asset.name : undefined;
  });
  const showVoice = lineMode || innerLines === 0;

  const setCast = (list: string[]) => {
    setCanvasData({ speakerEntityIds: list.length > 0 ? list : undefined, speakerEntityId: list[0] });
    store().updateFlowNodeSceneSpeakers(id, list);
  };
  const chooseSpeaker = (entity: Entity | null) => {
    setCanvasData({ speakerEntityId: entity?.id });
    store().updateFlowNodeSpeaker(id, entity?.id ?? null);
    if (entity) {
      const name = entityDisplayName(entity, store().currentProject?.data.entityTemplates.find((tpl) => tpl.id === entity.templateId));
      input.setLabel(name);
      setCanvasData({ label: name });
      store().updateFlowNodeLabel(id, name);
    }
  };
  const reply = (speakerChoice?: string) => {
    const who = speakerChoice ?? suggested;
    if (!who) {
      setPopover('reply');
      return;
    }
    const added = store().addNextDialogueLineFrom(id, who);
    if (added) {
      setPopover(null);
      useUiStore.getState().queueFlowNodeSelection(added);
      useUiStore.getState().setRevealFlowNodeId(added);
    }
  };
  const suggestedName = speakers.find((s) => s.entityId === suggested)?.name;
  const replyText = suggestedName ? t('flow.dialogue.replyAs', { name: suggestedName }) : t('flow.dialogue.addLine');

  const badge = lineMode ? (
    <span className="flow-badge flow-dialogue-badge">{t('flow.dialogue.lineBadge')}</span>
  ) : innerLines > 0 ? (
    <span className="flow-badge flow-dialogue-badge" title={t('flow.dialogue.linesBadge', { count: innerLines })}>
      {t('flow.dialogue.linesShort', { count: innerLines })}
    </span>
  ) : (
    <span className="flow-badge flow-dialogue-badge" title={content.trim() ? t('flow.dialogue.singleLine') : t('flow.dialogue.emptyScene')}>
      {content.trim() ? t('flow.dialogue.singleLine') : t('flow.dialogue.emptyScene')}
    </span>
  );

  const castBlock = lineMode ? null : <CastBlock cast={cast} onRemove={(entityId) => setCast(cast.filter((c) => c !== entityId))} onAdd={() => setDialog('cast')} />;
  const speakerButton = lineMode ? (
    <button type="button" className={`flow-dialogue-speaker ${NO_DRAG}`} onClick={() => setDialog('speaker')}>
      <UserRound size={12} />
      <span>{speakerName ?? (speakers.length > 0 ? t('flow.dialogue.lineSpeakerFromCast') : t('flow.selectSpeaker'))}</span>
    </button>
  ) : null;

  const sceneName = (lineMode ? sceneLabel : '') || label.trim() || 'scene';
  const voiceFields = showVoice ? (
    <VoiceFields
      id={id}
      data={data}
      voiceName={voiceName}
      placeholder={suggestedAudioFileName(sceneName, speakerName, lineMode ? lineNumber : 1)}
      setCanvasData={setCanvasData}
      onPick={() => setDialog('voice')}
    />
  ) : null;

  const hint = !lineMode && innerLines === 0 && content.trim() === '' ? <p className="flow-node-card-hint">{t('flow.dialogue.emptyHint')}</p> : null;

  const replyRow = lineMode ? (
    <div className="flow-dialogue-reply">
      <button type="button" className={`flow-editor-link ${NO_DRAG}`} onClick={(e) => { e.stopPropagation(); reply(); }}>
        <MessageSquarePlus size={12} /> {replyText}
      </button>
      {speakers.length > 2 ? (
        <button type="button" className={`flow-editor-link ${NO_DRAG}`} onClick={() => setPopover((p) => (p === 'reply' ? null : 'reply'))}>
          {t('flow.dialogue.otherSpeaker')}
        </button>
      ) : null}
    </div>
  ) : null;

  const enterLink = (
    <button type="button" className="flow-node-card-enter" onClick={input.enter}>
      {lineMode ? t('flow.dialogue.enterBranches') : t('flow.dialogue.enterScene')}
    </button>
  );

  // The copilot's context walks the scene, so it is worked out once, when the popover opens.
  const toggleCopilot = () => {
    if (popover === 'copilot') {
      setPopover(null);
      return;
    }
    const { currentProject, currentFlowId } = store();
    if (!currentProject) return;
    setCopilotContext(dialogueCopilotContext(currentProject, currentFlowId, id, { label, content }));
    setPopover('copilot');
  };
  const applyCopilot = (text: string) => {
    input.setContent(text);
    setCanvasData({ content: text });
    store().updateFlowNodeContent(id, text);
  };

  const toolbarButtons: ReactNode[] = [];
  if (enabled) {
    toolbarButtons.push(
      <button
        key="copilot"
        type="button"
        title={t('flow.toolbar.copilot')}
        aria-label={t('flow.toolbar.copilot')}
        className={popover === 'copilot' ? 'is-active' : undefined}
        onClick={toggleCopilot}
      >
        <Sparkles size={14} />
      </button>,
    );
  }
  if (lineMode) {
    const text = suggestedName ? t('flow.toolbar.replyAs', { name: suggestedName }) : t('flow.toolbar.reply');
    toolbarButtons.push(
      <button key="reply" type="button" title={text} aria-label={text} onClick={(e) => { e.stopPropagation(); reply(); }}>
        <MessageSquarePlus size={14} />
      </button>,
    );
  }
  const afterSketch: ReactNode[] = [];
  if (showVoice) {
    afterSketch.push(
      <button key="voice" type="button" title={t('flow.toolbar.voice')} aria-label={t('flow.toolbar.voice')} onClick={() => setDialog('voice')}>
        <Mic size={14} />
      </button>,
    );
  }
  afterSketch.push(
    lineMode ? (
      <button key="speaker" type="button" title={t('flow.toolbar.speaker')} aria-label={t('flow.toolbar.speaker')} onClick={() => setDialog('speaker')}>
        <UserRound size={14} />
      </button>
    ) : (
      <button key="cast" type="button" title={t('flow.toolbar.addCharacter')} aria-label={t('flow.toolbar.addCharacter')} onClick={() => setDialog('cast')}>
        <UserPlus size={14} />
      </button>
    ),
  );

  const replyPopover =
    popover === 'reply' ? (
      <div className="flow-card-popover flow-reply-pick nodrag nopan" onMouseDown={(e) => e.stopPropagation()} onPointerDown={(e) => e.stopPropagation()}>
        <div className="flow-reply-pick-title">{t('flow.dialogue.pickNextSpeaker')}</div>
        {speakers.length === 0 ? (
          <button type="button" onClick={() => setDialog('speaker')}>
            {t('flow.selectSpeaker')}
          </button>
        ) : (
          speakers.map((s) => (
            <button key={s.entityId} type="button" onClick={(e) => { e.stopPropagation(); reply(s.entityId); }}>
              <span>{s.name}</span>
              {s.entityId === suggested ? <em className="flow-reply-suggested">{t('flow.dialogue.suggested')}</em> : null}
            </button>
          ))
        )}
      </div>
    ) : null;

  const dialogs =
    dialog === 'voice' ? (
      <StopEvents>
        <AssetPickerDialog
          pickAssetKind="audio"
          title={t('flow.dialogue.voicePickerTitle')}
          selectedAssetId={voiceAssetId ?? null}
          onSelect={(asset) => {
            setCanvasData({ voiceAssetId: asset.id });
            store().updateFlowNodeVoiceAsset(id, asset.id);
          }}
          onClear={() => {
            setCanvasData({ voiceAssetId: undefined });
            store().updateFlowNodeVoiceAsset(id, null);
          }}
          onClose={() => setDialog(null)}
        />
      </StopEvents>
    ) : dialog === 'speaker' ? (
      <StopEvents>
        <EntityPicker
          selectedEntityId={speakerId ?? null}
          restrictToEntityIds={speakers.length > 0 ? speakers.map((s) => s.entityId) : undefined}
          onSelect={(entity) => chooseSpeaker(entity)}
          onClear={() => chooseSpeaker(null)}
          onClose={() => setDialog(null)}
        />
      </StopEvents>
    ) : dialog === 'cast' ? (
      <StopEvents>
        <EntityPicker
          excludeEntityIds={cast}
          hideClear
          onSelect={(entity) => {
            if (!cast.includes(entity.id)) setCast([...cast, entity.id]);
          }}
          onClear={() => undefined}
          onClose={() => setDialog(null)}
        />
      </StopEvents>
    ) : null;

  return {
    lineMode,
    dialogOpen: dialog !== null,
    speaker,
    labelPlaceholder: lineMode ? t('flow.dialogue.lineLabelPlaceholder') : t('flow.dialogue.sceneLabelPlaceholder'),
    contentPlaceholder: lineMode ? t('flow.dialogue.lineContentPlaceholder') : t('flow.dialogue.sceneContentPlaceholder'),
    /** Changes of these collapse an expanded picture. */
    pictureKey: `${speakerId ?? ''}|${cast.join(',')}`,
    badge,
    beforeLabel: lineMode ? speakerButton : castBlock,
    afterContent: (
      <>
        {hint}
        {voiceFields}
        {replyRow}
        {enterLink}
      </>
    ),
    toolbarFirst: toolbarButtons,
    toolbarAfterSketch: afterSketch,
    popover:
      popover === 'copilot' && copilotContext ? (
        <DialogueCopilotPanel context={copilotContext} onApply={applyCopilot} onClose={() => setPopover(null)} />
      ) : (
        replyPopover
      ),
    dialogs,
  };
}

/** Presses inside a dialog opened from a card never reach the canvas behind it. */
function StopEvents({ children }: { children: ReactNode }) {
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  return (
    <span onPointerDown={stop} onMouseDown={stop} onClick={stop} onDoubleClick={stop} onWheel={stop}>
      {children}
    </span>
  );
}

function CastBlock({ cast, onRemove, onAdd }: { cast: string[]; onRemove(entityId: string): void; onAdd(): void }) {
  const { t } = useTranslation();
  const members = useProjectStore((s) =>
    JSON.stringify(
      cast.map((id) => {
        const entity = s.currentProject?.data.entities.find((e) => e.id === id);
        if (!entity) return { id, name: id, color: '' };
        const template = s.currentProject?.data.entityTemplates.find((tpl) => tpl.id === entity.templateId);
        return { id, name: entityDisplayName(entity, template), color: entity.color ?? '' };
      }),
    ),
  );
  const list = useMemo(() => JSON.parse(members) as { id: string; name: string; color: string }[], [members]);
  return (
    <div className="flow-dialogue-cast">
      <div className="flow-editor-label">{t('flow.dialogue.castTitle')}</div>
      {list.length === 0 ? <p className="flow-editor-empty">{t('flow.dialogue.castEmpty')}</p> : null}
      {list.length > 0 ? (
        <div className="flow-dialogue-chips">
          {list.map((m) => (
            <span key={m.id} className="flow-dialogue-chip">
              {m.color ? <span className="qm-entity-swatch" style={{ background: m.color }} /> : null}
              <span>{m.name}</span>
              <button type="button" className={`flow-editor-remove ${NO_DRAG}`} title={t('flow.dialogue.removeCharacter')} aria-label={`${t('flow.dialogue.removeCharacter')}: ${m.name}`} onClick={() => onRemove(m.id)}>
                <X size={10} />
              </button>
            </span>
          ))}
        </div>
      ) : null}
      <button type="button" className={`flow-editor-link ${NO_DRAG}`} onClick={onAdd}>
        <Plus size={12} /> {t('flow.dialogue.addCharacter')}
      </button>
    </div>
  );
}

/** A field stored trimmed: the typed text stays while it trims to the stored value. */
function useTrimmedText(stored: unknown): [string, (text: string) => void] {
  const value = typeof stored === 'string' ? stored : '';
  const [text, setText] = useState(value);
  useEffect(() => setText((typed) => (typed.trim() === value.trim() ? typed : value)), [value]);
  return [text, setText];
}

function VoiceFields({
  id,
  data,
  voiceName,
  placeholder,
  setCanvasData,
  onPick,
}: {
  id: string;
  data: FlowNodeData;
  voiceName: string | undefined;
  placeholder: string;
  setCanvasData(patch: Record<string, unknown>): void;
  onPick(): void;
}) {
  const { t } = useTranslation();
  const [fileName, setFileName] = useTrimmedText(data.voiceFileName);
  const [direction, setDirection] = useTrimmedText(data.voiceDirection);
  const hasVoice = typeof data.voiceAssetId === 'string' && data.voiceAssetId !== '';
  return (
    <div className="flow-dialogue-voice">
      <div className="flow-editor-row">
        <Volume2 size={12} />
        <button type="button" className={`flow-editor-pick ${NO_DRAG}`} title={t('flow.dialogue.voiceNamingHint')} onClick={onPick}>
          {voiceName ?? t('flow.dialogue.selectVoice')}
        </button>
        {hasVoice ? (
          <button
            type="button"
            className={`flow-editor-remove ${NO_DRAG}`}
            title={t('flow.dialogue.clearVoice')}
            aria-label={t('flow.dialogue.clearVoice')}
            onClick={() => {
              setCanvasData({ voiceAssetId: undefined });
              store().updateFlowNodeVoiceAsset(id, null);
            }}
          >
            <X size={12} />
          </button>
        ) : null}
      </div>
      <input
        className={`flow-dialogue-file ${NO_DRAG}`}
        value={fileName}
        placeholder={placeholder}
        title={t('flow.dialogue.voiceFileNameHint')}
        aria-label={t('flow.dialogue.voiceFileNameHint')}
        onChange={(e) => {
          setFileName(e.target.value);
          setCanvasData({ voiceFileName: e.target.value || undefined });
          store().updateFlowNodeVoiceFileName(id, e.target.value);
        }}
      />
      <input
        className={`flow-dialogue-direction ${NO_DRAG}`}
        value={direction}
        placeholder={t('flow.dialogue.voiceDirectionPlaceholder')}
        title={t('flow.dialogue.voiceDirectionHint')}
        aria-label={t('flow.dialogue.voiceDirectionHint')}
        onChange={(e) => {
          setDirection(e.target.value);
          setCanvasData({ voiceDirection: e.target.value || undefined });
          store().updateFlowNodeVoiceDirection(id, e.target.value);
        }}
      />
    </div>
  );
}
