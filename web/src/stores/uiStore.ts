/**
 * The interface store: the shown view and the selections pages share. Not
 * saved anywhere; every start begins from the initial values.
 */
import { create } from 'zustand';
import type { FlowClipboard } from '@/lib/flow/selectionTransfer';

export type ActiveView = 'flows' | 'story' | 'sketches' | 'entities' | 'assets' | 'variables' | 'git' | 'settings' | 'help';

export const VIEWS: readonly ActiveView[] = ['flows', 'story', 'sketches', 'entities', 'assets', 'variables', 'git', 'settings', 'help'];

export interface AiChatQuery {
  id: number;
  [key: string]: unknown;
}

export interface AiFlowBuildModalState {
  mode: 'build' | 'branch';
  step: 'prompt' | 'preview';
  preview?: unknown;
  initialPrompt?: string;
  branchSourceId?: string;
  branchTargetId?: string;
}

export interface AiFlowBuildOptions {
  preview?: unknown;
  initialPrompt?: string;
}

export interface CanvasPoint {
  x: number;
  y: number;
  [key: string]: unknown;
}

export interface UiState {
  activeView: ActiveView;
  settingsInitialTab: string | null;
  selectedAssetFolderId: string | null;
  selectedVariableSetId: string | null;
  selectedVariableId: string | null;
  selectedEntityTemplateId: string | null;
  selectedEntityId: string | null;
  selectedSketchId: string | null;
  selectedStoryCardId: string | null;
  selectedFlowNodeId: string | null;
  selectedFlowNodeIds: string[];
  aiChatContextNodeIds: string[];
  aiChatQuery: AiChatQuery | null;
  aiFlowBuildModal: AiFlowBuildModalState | null;
  simulatedPlayerModalOpen: boolean;
  focusFlowNodeId: string | null;
  /** A card the canvas pans into view (at the zoom it has) once it is drawn. */
  revealFlowNodeId: string | null;
  pendingFlowNodeSelection: string | null;
  flowClipboard: FlowClipboard | null;
  flowClipboardPasteStack: number;
  lastCanvasFlowPointer: CanvasPoint | null;
}

export interface UiActions {
  setActiveView(view: ActiveView): void;
  openSettings(tab?: string | null): void;
  clearSettingsInitialTab(): void;
  setSelectedAssetFolderId(id: string | null): void;
  setSelectedVariableSetId(id: string | null): void;
  setSelectedVariableId(id: string | null): void;
  setSelectedEntityTemplateId(id: string | null): void;
  setSelectedEntityId(id: string | null): void;
  setSelectedSketchId(id: string | null): void;
  setSelectedStoryCardId(id: string | null): void;
  setSelectedFlowNodeId(id: string | null): void;
  setSelectedFlowNodeIds(ids: string[]): void;
  addAiChatContextNode(id: string): void;
  removeAiChatContextNode(id: string): void;
  setAiChatContextNodeIds(ids: string[]): void;
  pruneAiChatContextNodeIds(keep: ReadonlySet<string>): void;
  triggerAiChatQuery(query: Record<string, unknown>): void;
  clearAiChatQuery(): void;
  openAiFlowBuildModal(options?: AiFlowBuildOptions): void;
  openAiFlowBranchModal(sourceId: string, targetId: string, options?: AiFlowBuildOptions): void;
  closeAiFlowBuildModal(): void;
  openSimulatedPlayerModal(): void;
  closeSimulatedPlayerModal(): void;
  setFocusFlowNodeId(id: string | null): void;
  setRevealFlowNodeId(id: string | null): void;
  queueFlowNodeSelection(id: string): void;
  consumePendingFlowNodeSelection(): string | null;
  setFlowClipboard(clipboard: FlowClipboard | null): void;
  bumpFlowClipboardPasteStack(): void;
  resetFlowClipboardPasteStack(): void;
  setLastCanvasFlowPointer(point: CanvasPoint | null): void;
}

export type UiStore = UiState & UiActions;

export const initialUiState: UiState = {
  activeView: 'flows',
  settingsInitialTab: null,
  selectedAssetFolderId: null,
  selectedVariableSetId: null,
  selectedVariableId: null,
  selectedEntityTemplateId: null,
  selectedEntityId: null,
  selectedSketchId: null,
  selectedStoryCardId: null,
  selectedFlowNodeId: null,
  selectedFlowNodeIds: [],
  aiChatContextNodeIds: [],
  aiChatQuery: null,
  aiFlowBuildModal: null,
  simulatedPlayerModalOpen: false,
  focusFlowNodeId: null,
  revealFlowNodeId: null,
  pendingFlowNodeSelection: null,
  flowClipboard: null,
  flowClipboardPasteStack: 0,
  lastCanvasFlowPointer: null,
};

function buildModal(mode: 'build' | 'branch', options: AiFlowBuildOptions = {}): AiFlowBuildModalState {
  return options.preview !== undefined
    ? { mode, step: 'preview', preview: options.preview, initialPrompt: options.initialPrompt }
    : { mode, step: 'prompt', initialPrompt: options.initialPrompt };
}

export const useUiStore = create<UiStore>()((set, get) => ({
  ...initialUiState,
  setActiveView: (view) => set({ activeView: view }),
  openSettings: (tab) => set({ activeView: 'settings', settingsInitialTab: tab ?? null }),
  clearSettingsInitialTab: () => set({ settingsInitialTab: null }),
  setSelectedAssetFolderId: (id) => set({ selectedAssetFolderId: id }),
  setSelectedVariableSetId: (id) => set({ selectedVariableSetId: id }),
  setSelectedVariableId: (id) => set({ selectedVariableId: id }),
  setSelectedEntityTemplateId: (id) => set({ selectedEntityTemplateId: id }),
  setSelectedEntityId: (id) => set({ selectedEntityId: id }),
  setSelectedSketchId: (id) => set({ selectedSketchId: id }),
  setSelectedStoryCardId: (id) => set({ selectedStoryCardId: id }),
  setSelectedFlowNodeId: (id) => set({ selectedFlowNodeId: id, selectedFlowNodeIds: id === null ? [] : [id] }),
  setSelectedFlowNodeIds: (ids) => set({ selectedFlowNodeIds: [...ids], selectedFlowNodeId: ids[0] ?? null }),
  addAiChatContextNode: (id) => {
    const current = get().aiChatContextNodeIds;
    if (!current.includes(id)) set({ aiChatContextNodeIds: [...current, id] });
  },
  removeAiChatContextNode: (id) => set({ aiChatContextNodeIds: get().aiChatContextNodeIds.filter((x) => x !== id) }),
  setAiChatContextNodeIds: (ids) => set({ aiChatContextNodeIds: [...ids] }),
  pruneAiChatContextNodeIds: (keep) => set({ aiChatContextNodeIds: get().aiChatContextNodeIds.filter((x) => keep.has(x)) }),
  triggerAiChatQuery: (query) => set({ aiChatQuery: { ...query, id: Date.now() } }),
  clearAiChatQuery: () => set({ aiChatQuery: null }),
  openAiFlowBuildModal: (options) => set({ aiFlowBuildModal: buildModal('build', options) }),
  openAiFlowBranchModal: (sourceId, targetId, options) =>
    set({ aiFlowBuildModal: { ...buildModal('branch', options), branchSourceId: sourceId, branchTargetId: targetId } }),
  closeAiFlowBuildModal: () => set({ aiFlowBuildModal: null }),
  openSimulatedPlayerModal: () => set({ simulatedPlayerModalOpen: true }),
  closeSimulatedPlayerModal: () => set({ simulatedPlayerModalOpen: false }),
  setFocusFlowNodeId: (id) => set({ focusFlowNodeId: id }),
  setRevealFlowNodeId: (id) => set({ revealFlowNodeId: id }),
  queueFlowNodeSelection: (id) => set({ pendingFlowNodeSelection: id, selectedFlowNodeId: id, selectedFlowNodeIds: [id] }),
  consumePendingFlowNodeSelection: () => {
    const pending = get().pendingFlowNodeSelection;
    if (pending !== null) set({ pendingFlowNodeSelection: null });
    return pending;
  },
  setFlowClipboard: (clipboard) =>
    set(clipboard === null ? { flowClipboard: null, flowClipboardPasteStack: 0 } : { flowClipboard: clipboard }),
  bumpFlowClipboardPasteStack: () => set({ flowClipboardPasteStack: get().flowClipboardPasteStack + 1 }),
  resetFlowClipboardPasteStack: () => set({ flowClipboardPasteStack: 0 }),
  setLastCanvasFlowPointer: (point) => set({ lastCanvasFlowPointer: point }),
}));

export function resetUiStoreForTests(): void {
  useUiStore.setState({ ...initialUiState });
}
