/**
 * The canvas's keyboard shortcuts on the window. They act only while the
 * flows page is shown and never while the focus is in a text field, a select
 * or an editable element, so typing there keeps its own keys.
 */
import { useEffect, useRef } from 'react';
import { useUiStore } from '@/stores/uiStore';
import { currentFlowOf } from './useCanvasStoreSync';
import type { CanvasCommands } from './useCanvasCommands';

/** Whether the key press belongs to a field (or an open dialog) rather than to the canvas. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  const tag = target.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') {
    const type = (target as HTMLInputElement).type;
    return !['button', 'checkbox', 'radio', 'range', 'color', 'submit', 'reset', 'file', 'image'].includes(type);
  }
  return !!target.closest('[contenteditable=""], [contenteditable="true"], [role="dialog"]');
}

export interface ShortcutDeps {
  commands: CanvasCommands;
  /** Whether the canvas has cards (select all). */
  hasCards(): boolean;
}

export function useCanvasShortcuts({ commands, hasCards }: ShortcutDeps) {
  const deps = useRef({ commands, hasCards });
  deps.current = { commands, hasCards };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || useUiStore.getState().activeView !== 'flows' || isTypingTarget(e.target)) return;
      const { commands: c, hasCards: cards } = deps.current;
      if (e.key === 'Escape') {
        if (c.menusOpen.current) {
          c.closeMenus();
          e.preventDefault();
        }
        return;
      }
      const command = e.ctrlKey || e.metaKey;
      if (!command || e.altKey || !currentFlowOf()) return;
      const key = e.key.toLowerCase();
      const act = (run: () => void) => {
        e.preventDefault();
        run();
      };
      const selection = c.effectiveSelection();
      if (key === 'a' && !e.shiftKey) {
        if (cards()) act(c.selectAll);
      } else if (key === 'c' && !e.shiftKey) {
        if (selection.length > 0) act(c.copy);
      } else if (key === 'x' && !e.shiftKey) {
        if (selection.length > 0) act(c.cut);
      } else if (key === 'v' && !e.shiftKey) {
        if (useUiStore.getState().flowClipboard) act(() => c.paste());
      } else if (key === 'g' && e.shiftKey) {
        const flow = currentFlowOf();
        if (selection.some((id) => flow?.nodes.some((n) => n.id === id && n.kind === 'group'))) act(() => c.ungroupFirst(selection));
      } else if (key === 'g') {
        if (selection.length >= 2) act(() => void c.createGroupFrom(selection));
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}
