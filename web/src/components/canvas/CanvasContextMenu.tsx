/** The menu of a right click on the canvas, a card or a selection. */
import { useRef } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { ClipboardPaste, Copy, GitFork, Layers, Scissors, Sparkles, Trash2, Ungroup } from 'lucide-react';
import { useCloseOnOutsidePress, useMenuPlace } from './canvasMenus';
import './structure.css';

export interface ContextMenuState {
  x: number;
  y: number;
  flowPoint: { x: number; y: number };
}

export interface ContextMenuCommands {
  /** Story cards (no groups) of the effective selection. */
  storyCount: number;
  hasGroup: boolean;
  selectionCount: number;
  hasClipboard: boolean;
  /** The open flow is a nested flow (AI build works only there). */
  nested: boolean;
  group(): void;
  aiContinue(): void;
  aiBranch(): void;
  ungroup(): void;
  deleteGroups(mode: 'frameOnly' | 'withChildren'): void;
  copy(): void;
  cut(): void;
  paste(): void;
}

export function CanvasContextMenu({ state, commands, onClose }: { state: ContextMenuState; commands: ContextMenuCommands; onClose(): void }) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDivElement>(null);
  useCloseOnOutsidePress(ref, onClose);
  const place = useMenuPlace(ref, state.x, state.y);
  const entry = (key: string, label: string, icon: React.ReactNode, enabled: boolean, run: () => void, danger = false, title?: string) => (
    <button
      key={key}
      type="button"
      role="menuitem"
      className={`flow-menu-item${danger ? ' is-danger' : ''}`}
      disabled={!enabled}
      data-entry={key}
      title={title}
      onClick={() => {
        if (!enabled) return;
        run();
        onClose();
      }}
    >
      {icon}
      {label}
    </button>
  );
  return createPortal(
    <div
      ref={ref}
      className="flow-menu flow-context-menu"
      role="menu"
      data-testid="canvas-context-menu"
      style={{ left: place.left, top: place.top, zIndex: 960 }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {entry('group', t('flow.contextMenu.group'), <Layers size={14} />, commands.storyCount >= 2, commands.group)}
      {entry('aiContinue', t('flow.contextMenu.aiContinue'), <Sparkles size={14} />, commands.storyCount === 1 && commands.nested, commands.aiContinue, false, t('flow.contextMenu.aiContinueHint'))}
      {entry('aiBranch', t('flow.contextMenu.aiBranch'), <GitFork size={14} />, commands.storyCount === 2, commands.aiBranch, false, t('flow.contextMenu.aiBranchHint'))}
      {entry('ungroup', t('flow.contextMenu.ungroup'), <Ungroup size={14} />, commands.hasGroup, commands.ungroup)}
      {commands.hasGroup
        ? [
            entry('deleteGroupFrameOnly', t('flow.contextMenu.deleteGroupFrameOnly'), <Trash2 size={14} />, true, () => commands.deleteGroups('frameOnly')),
            entry('deleteGroupWithChildren', t('flow.contextMenu.deleteGroupWithChildren'), <Trash2 size={14} />, true, () => commands.deleteGroups('withChildren'), true),
          ]
        : null}
      <div className="flow-menu-separator" role="separator" />
      {entry('copy', t('flow.contextMenu.copy'), <Copy size={14} />, commands.selectionCount > 0, commands.copy)}
      {entry('cut', t('flow.contextMenu.cut'), <Scissors size={14} />, commands.selectionCount > 0, commands.cut)}
      {entry('paste', t('flow.contextMenu.paste'), <ClipboardPaste size={14} />, commands.hasClipboard, commands.paste)}
    </div>,
    document.body,
  );
}
