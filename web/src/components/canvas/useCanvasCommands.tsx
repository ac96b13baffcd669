/**
 * The command layer of the canvas: the context menu, the create-card menu at
 * the end of a connection released on empty canvas, the connection label
 * editor, deleting with the group question, grouping from a selection, copy,
 * cut and paste, and the notice that reports their warnings. The canvas hands
 * it its lists and selection; everything it changes goes through the stores.
 */
import { useCallback, useMemo, useRef, useState, type MutableRefObject, type ReactNode } from 'react';
import type { ReactFlowInstance } from '@xyflow/react';
import { makeId } from '@/lib/model/ids';
import type { FlowEdge, FlowNodeKind, FlowPosition } from '@/lib/model/types';
import { newCardRecord } from '@/lib/flow/canvasModel';
import { absoluteCardPosition } from '@/lib/flow/groupFrames';
import { findGroupPort, isStorableConnection, resolveGroupPortConnection } from '@/lib/flow/groupPorts';
import { cardConnectionToward, enterableOutputPins, isChoiceEdge, parseGroupHandle, resolveConnectHandle } from '@/lib/flow/handles';
import { useProjectStore } from '@/stores/projectStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import { cardKindMenu } from '@/components/sidebar/cardKindStyles';
import type { CanvasFlags } from './canvasFlags';
import type { CanvasEdge, CanvasNode } from './canvasNodes';
import { CanvasContextMenu, type ContextMenuCommands, type ContextMenuState } from './CanvasContextMenu';
import { CanvasNotice, localizedWarning, useCanvasNotice } from './CanvasNotice';
import { useTranslation } from 'react-i18next';
import { CreateCardMenu, type CreateCardRequest } from './CreateCardMenu';
import { EdgeLabelEditor, type LabelEditorState } from './EdgeLabelEditor';
import { GroupDeleteDialog } from './GroupDeleteDialog';
import { currentFlowOf } from './useCanvasStoreSync';
import { isNestedFlow, storySelection } from './AiFlowToolbarButtons';

/** How long after a group is made only selection changes of the library pass. */
export const SELECT_ONLY_MS = 400;
/** Default card sizes the create-card menu centres on its point. */
const NOTE_SIZE = { width: 220, height: 160 };
const CARD_SIZE = { width: 240, height: 140 };

export const UNRESOLVED_CONNECT_HANDLE = 'UNRESOLVED_CONNECT_HANDLE';

export interface CanvasCommandDeps {
  rf: ReactFlowInstance<CanvasNode, CanvasEdge>;
  storeApi: { setState(partial: { nodesSelectionActive?: boolean }): void };
  nodesRef: MutableRefObject<CanvasNode[]>;
  flags: MutableRefObject<CanvasFlags>;
  selectOnly(ids: string[]): void;
  suppressFor(frames: number): void;
  /** The connection inspector of a choice connection, shown under the label editor. */
  renderEdgeInspector?: (edgeId: string) => ReactNode;
  /** The help button of a kind in the create-card menu. */
  renderKindHelp?: (kind: FlowNodeKind) => ReactNode;
}

const creatableKinds = (): FlowNodeKind[] => {
  const flow = currentFlowOf();
  if (!flow) return [];
  return cardKindMenu(typeof flow.parentFlowId === 'string' && flow.parentFlowId !== '');
};

/** The new card and its connection for a create-card menu choice; throws "UNRESOLVED_CONNECT_HANDLE" when no connection can be formed. */
export function buildCreatedCard(request: CreateCardRequest, kind: FlowNodeKind, noteVisibility: string) {
  const { currentProject, currentFlowId } = useProjectStore.getState();
  const flow = currentFlowOf();
  let start = flow?.nodes.find((n) => n.id === request.fromNodeId);
  if (!flow || !start) return null;
  let fromHandleId: string | null = request.fromHandleId;
  if (start.kind === 'group') {
    // A drag from a collapsed group's port starts at the member card the port stands for.
    const parsed = parseGroupHandle(fromHandleId);
    const port = parsed ? findGroupPort(start, parsed.direction, parsed.portId) : undefined;
    const member = port ? flow.nodes.find((n) => n.id === port.nodeId) : undefined;
    if (!port || !member) throw new Error(UNRESOLVED_CONNECT_HANDLE);
    start = member;
    fromHandleId = port.handle;
  }
  const handle = resolveConnectHandle({
    kind: start.kind,
    handleType: request.fromHandleType,
    handleId: fromHandleId,
    pins: enterableOutputPins(currentProject, currentFlowId, start.id),
    nearestPin: () => null,
  });
  if (handle === null) return null;
  const size = kind === 'note' ? NOTE_SIZE : CARD_SIZE;
  const card = newCardRecord(kind, { x: request.flowPos.x - size.width / 2, y: request.flowPos.y - size.height / 2 }, noteVisibility);
  const c = cardConnectionToward(
    { id: start.id, kind: start.kind, position: absoluteCardPosition(start, flow), data: start.data },
    request.fromHandleType,
    handle,
    { id: card.id, kind: card.kind, position: card.position, data: card.data },
  );
  if (!c) throw new Error(UNRESOLVED_CONNECT_HANDLE);
  const withCard = { nodes: [...flow.nodes, card] };
  const resolved = resolveGroupPortConnection(withCard, c);
  if (!isStorableConnection(withCard, resolved)) throw new Error(UNRESOLVED_CONNECT_HANDLE);
  const edge: FlowEdge = { id: makeId('edge'), source: resolved.source, target: resolved.target, sourceHandle: resolved.sourceHandle ?? undefined, targetHandle: resolved.targetHandle ?? undefined, autoRoute: false };
  const kindOf = (id: string) => (id === card.id ? card.kind : flow.nodes.find((n) => n.id === id)?.kind);
  if (kindOf(edge.source) === 'note' || kindOf(edge.target) === 'note') {
    edge.kind = 'annotation';
    if (kindOf(edge.source) === 'note') edge.sourceHandle = 'annotation-out';
    if (kindOf(edge.target) === 'note') edge.targetHandle = 'annotation-in';
  }
  return { card, edge };
}

export function useCanvasCommands({ rf, storeApi, nodesRef, flags, selectOnly, suppressFor, renderEdgeInspector, renderKindHelp }: CanvasCommandDeps) {
  const [contextMenu, setContextMenu] = useState<ContextMenuState | null>(null);
  const [createMenu, setCreateMenu] = useState<CreateCardRequest | null>(null);
  const [labelEditor, setLabelEditor] = useState<LabelEditorState | null>(null);
  const [groupDelete, setGroupDelete] = useState<{ ids: string[]; groups: number } | null>(null);
  const { t } = useTranslation();
  const notice = useCanvasNotice();
  const showNotice = useCallback((warnings: string | readonly string[]) => {
    const list = typeof warnings === 'string' ? [warnings] : warnings;
    notice.showNotice(list.map((w) => localizedWarning(w, t)));
  }, [notice.showNotice, t]); // eslint-disable-line react-hooks/exhaustive-deps
  const menusOpen = useRef(false);
  menusOpen.current = contextMenu !== null || createMenu !== null;

  /** The cards shown selected, in canvas order, or the stored selection when none is. */
  const effectiveSelection = useCallback((): string[] => {
    const shown = nodesRef.current.filter((n) => n.selected).map((n) => n.id);
    return shown.length > 0 ? shown : useUiStore.getState().selectedFlowNodeIds;
  }, [nodesRef]);
  const kindsOf = useCallback((ids: readonly string[]) => {
    const flow = currentFlowOf();
    const byId = new Map(flow?.nodes.map((n) => [n.id, n.kind]) ?? []);
    return ids.map((id) => byId.get(id)).filter((k): k is FlowNodeKind => k !== undefined);
  }, []);

  const createGroupFrom = useCallback(
    (ids: string[]) => {
      const groupId = useProjectStore.getState().createFlowGroup(ids);
      if (!groupId) return null;
      flags.current.selectOnlyUntil = Date.now() + SELECT_ONLY_MS;
      suppressFor(2);
      selectOnly([groupId]);
      storeApi.setState({ nodesSelectionActive: false });
      return groupId;
    },
    [flags, selectOnly, storeApi, suppressFor],
  );

  const ungroupFirst = useCallback(
    (ids: readonly string[]) => {
      const flow = currentFlowOf();
      const group = ids.find((id) => flow?.nodes.some((n) => n.id === id && n.kind === 'group'));
      if (group) useProjectStore.getState().ungroupFlowGroup(group);
    },
    [],
  );

  const copy = useCallback(() => {
    const ids = effectiveSelection();
    if (ids.length === 0) return;
    showNotice(useProjectStore.getState().copyFlowSelection(ids));
  }, [effectiveSelection, showNotice]);
  const cut = useCallback(() => {
    const ids = effectiveSelection();
    if (ids.length === 0) return;
    const warnings = useProjectStore.getState().cutFlowSelection(ids);
    selectOnly([]);
    showNotice(warnings);
  }, [effectiveSelection, selectOnly, showNotice]);
  const paste = useCallback(
    (at?: FlowPosition) => {
      const ui = useUiStore.getState();
      if (!ui.flowClipboard) return;
      const stack = ui.flowClipboardPasteStack;
      const pointer = at ?? ui.lastCanvasFlowPointer;
      const position = pointer ? { x: pointer.x, y: pointer.y } : { x: 120 + 24 * stack, y: 120 + 24 * stack };
      const warnings = useProjectStore.getState().pasteFlowClipboardAt(position, stack);
      useUiStore.getState().bumpFlowClipboardPasteStack();
      // The store selected the pasted cards; the canvas shows it even inside the rebuild's echo suppression.
      selectOnly(useUiStore.getState().selectedFlowNodeIds);
      showNotice(warnings);
    },
    [selectOnly, showNotice],
  );

  const selectAll = useCallback(() => {
    const ids = nodesRef.current.map((n) => n.id);
    if (ids.length > 0) selectOnly(ids);
  }, [nodesRef, selectOnly]);

  const closeMenus = useCallback(() => {
    setContextMenu(null);
    setCreateMenu(null);
  }, []);

  // --- deletion ------------------------------------------------------------------
  const onBeforeDelete = useCallback(
    async ({ nodes: gone, edges: goneEdges }: { nodes: CanvasNode[]; edges: CanvasEdge[] }) => {
      const goneIds = new Set(gone.map((n) => n.id));
      // The library adds the members of a deleted group; the question is about what the writer selected.
      const asked = gone.filter((n) => n.selected || !n.parentId || !goneIds.has(n.parentId)).map((n) => n.id);
      const groups = gone.filter((n) => n.data.kind === 'group' && asked.includes(n.id)).length;
      if (groups > 0) {
        setGroupDelete({ ids: asked, groups });
        return false;
      }
      const store = useProjectStore.getState();
      if (goneIds.size > 0) {
        store.deleteFlowNodes([...goneIds]);
        const selected = useUiStore.getState().selectedFlowNodeIds;
        if (selected.some((id) => goneIds.has(id))) selectOnly([]);
      }
      const edgeIds = goneEdges.filter((e) => !goneIds.has(e.source) && !goneIds.has(e.target)).map((e) => e.id);
      if (edgeIds.length > 0) useProjectStore.getState().deleteFlowEdges(edgeIds);
      return false;
    },
    [selectOnly],
  );

  const deleteGroups = useCallback(
    (ids: string[], mode: 'frameOnly' | 'withChildren') => {
      useProjectStore.getState().applyFlowDeleteSelection(ids, mode);
      selectOnly([]);
    },
    [selectOnly],
  );

  // --- context menu and label editor ----------------------------------------------
  const openContextMenu = useCallback(
    (event: React.MouseEvent | MouseEvent, cardId?: string) => {
      event.preventDefault();
      if (!currentFlowOf()) return;
      if (cardId && !effectiveSelection().includes(cardId)) selectOnly([cardId]);
      const flowPoint = rf.screenToFlowPosition({ x: event.clientX, y: event.clientY });
      useUiStore.getState().setLastCanvasFlowPointer(flowPoint);
      setCreateMenu(null);
      setLabelEditor(null);
      setContextMenu({ x: event.clientX, y: event.clientY, flowPoint });
    },
    [rf, effectiveSelection, selectOnly],
  );
  const openLabelEditor = useCallback((event: React.MouseEvent, edge: CanvasEdge) => {
    event.preventDefault();
    event.stopPropagation();
    const stored = currentFlowOf()?.edges.find((e) => e.id === edge.id);
    if (!stored) return;
    setContextMenu(null);
    setCreateMenu(null);
    setLabelEditor({ edgeId: edge.id, x: event.clientX, y: event.clientY, text: typeof stored.label === 'string' ? stored.label : '' });
  }, []);

  const handlers = useMemo(
    () => ({
      onPaneContextMenu: (e: React.MouseEvent | MouseEvent) => openContextMenu(e),
      onNodeContextMenu: (e: React.MouseEvent, node: CanvasNode) => openContextMenu(e, node.id),
      onSelectionContextMenu: (e: React.MouseEvent) => openContextMenu(e),
      onEdgeContextMenu: openLabelEditor,
      onEdgeDoubleClick: openLabelEditor,
      onBeforeDelete,
    }),
    [openContextMenu, openLabelEditor, onBeforeDelete],
  );

  // --- create-card menu ------------------------------------------------------------
  const openCreateCardMenu = useCallback((request: CreateCardRequest) => {
    setContextMenu(null);
    setLabelEditor(null);
    setCreateMenu(request);
  }, []);
  const chooseKind = useCallback(
    (kind: FlowNodeKind) => {
      const request = createMenu;
      setCreateMenu(null);
      if (!request || !creatableKinds().includes(kind)) return;
      let made: ReturnType<typeof buildCreatedCard> = null;
      try {
        made = buildCreatedCard(request, kind, useSettingsStore.getState().settings.flow.defaultNoteVisibility);
      } catch (err) {
        // No connection toward the new card: the menu closes and nothing is stored.
        if (err instanceof Error && err.message === UNRESOLVED_CONNECT_HANDLE) return;
        throw err;
      }
      if (!made) return;
      const store = useProjectStore.getState();
      store.addFlowNodeWithEdge(made.card, made.edge);
      if (request.splitEdgeId) useProjectStore.getState().insertNodeIntoEdge(request.splitEdgeId, made.card.id);
    },
    [createMenu],
  );

  // --- what the context menu offers for the selection of the moment ------------------
  const menuCommands = useMemo((): ContextMenuCommands | null => {
    if (!contextMenu) return null;
    const ids = effectiveSelection();
    const kinds = kindsOf(ids);
    return {
      storyCount: kinds.filter((k) => k !== 'group').length,
      hasGroup: kinds.includes('group'),
      selectionCount: ids.length,
      hasClipboard: useUiStore.getState().flowClipboard !== null,
      nested: isNestedFlow(currentFlowOf()),
      group: () => void createGroupFrom(effectiveSelection()),
      aiContinue: () => {
        const story = storySelection(currentFlowOf(), effectiveSelection());
        if (story.length !== 1) return;
        const ui = useUiStore.getState();
        ui.setAiChatContextNodeIds([story[0]]);
        ui.openAiFlowBuildModal();
      },
      aiBranch: () => {
        const story = storySelection(currentFlowOf(), effectiveSelection());
        if (story.length === 2) useUiStore.getState().openAiFlowBranchModal(story[0], story[1]);
      },
      ungroup: () => ungroupFirst(effectiveSelection()),
      deleteGroups: (mode) => deleteGroups(effectiveSelection(), mode),
      copy,
      cut,
      paste: () => paste(contextMenu.flowPoint),
    };
  }, [contextMenu, effectiveSelection, kindsOf, createGroupFrom, ungroupFirst, deleteGroups, copy, cut, paste]);

  const labelInspector = useMemo(() => {
    if (!labelEditor || !renderEdgeInspector) return null;
    const flow = currentFlowOf();
    const edge = flow?.edges.find((e) => e.id === labelEditor.edgeId);
    return flow && edge && isChoiceEdge(flow, edge) ? renderEdgeInspector(edge.id) : null;
  }, [labelEditor, renderEdgeInspector]);

  const overlay = (
    <>
      {createMenu ? <CreateCardMenu request={createMenu} kinds={creatableKinds()} onChoose={chooseKind} onClose={() => setCreateMenu(null)} renderHelp={renderKindHelp} /> : null}
      {contextMenu && menuCommands ? <CanvasContextMenu state={contextMenu} commands={menuCommands} onClose={() => setContextMenu(null)} /> : null}
      {labelEditor ? (
        <EdgeLabelEditor
          key={labelEditor.edgeId}
          state={labelEditor}
          inspector={labelInspector}
          onClose={() => setLabelEditor(null)}
          onSave={(text) => {
            useProjectStore.getState().updateFlowEdgeLabel(labelEditor.edgeId, text);
            setLabelEditor(null);
          }}
        />
      ) : null}
      {groupDelete ? (
        <GroupDeleteDialog
          groupCount={groupDelete.groups}
          onClose={() => setGroupDelete(null)}
          onChoose={(mode) => {
            deleteGroups(groupDelete.ids, mode);
            setGroupDelete(null);
          }}
        />
      ) : null}
    </>
  );

  return {
    handlers,
    overlay,
    notice: <CanvasNotice text={notice.notice} />,
    showNotice,
    openCreateCardMenu,
    createGroupFrom,
    effectiveSelection,
    menusOpen,
    closeMenus,
    selectAll,
    copy,
    cut,
    paste,
    ungroupFirst,
  };
}

export type CanvasCommands = ReturnType<typeof useCanvasCommands>;
