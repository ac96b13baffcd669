/** The project tree of the sidebar: virtualised rows, expansion and the choices they lead to. */
import { useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useVirtualizer } from '@tanstack/react-virtual';
import { useShallow } from 'zustand/react/shallow';
import {
  BookOpen,
  ChevronDown,
  ChevronRight,
  ChevronsDownUp,
  FileText,
  Folder,
  Image,
  PenTool,
  User,
  Users,
  Variable,
  Workflow,
  type LucideIcon,
} from 'lucide-react';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore, type UiState } from '@/stores/uiStore';
import { cardKindStyle } from './cardKindStyles';
import {
  buildProjectTree,
  expansionForCurrentFlow,
  findTreeTarget,
  initialExpansion,
  visibleRows,
  type ProjectTreeAction,
  type ProjectTreeNode,
  type TreeIcon,
} from './projectTreeModel';

const SECTION_ICONS: Record<string, LucideIcon> = {
  flow: Workflow,
  story: BookOpen,
  sketches: PenTool,
  entities: Users,
  variables: Variable,
  assets: Image,
  documents: FileText,
};

function NodeIcon({ icon }: { icon: TreeIcon }) {
  switch (icon.kind) {
    case 'section': {
      const Icon = SECTION_ICONS[icon.section] ?? Folder;
      return <Icon size={14} aria-hidden />;
    }
    case 'card': {
      const style = cardKindStyle(icon.cardKind);
      const Icon = style.icon;
      return (
        <span className="qm-tree-card-icon" style={{ color: style.dot }}>
          <Icon size={14} aria-hidden />
        </span>
      );
    }
    case 'flowchart':
      return (
        <span className="qm-tree-card-icon" style={{ color: cardKindStyle('flow').dot }}>
          <Folder size={14} aria-hidden />
        </span>
      );
    case 'template':
      return <Users size={14} aria-hidden />;
    case 'entity':
      return <User size={14} aria-hidden />;
    case 'varset':
    case 'variable':
      return <Variable size={14} aria-hidden />;
    case 'folder':
      return <Folder size={14} aria-hidden />;
    default:
      return null;
  }
}

interface Highlight {
  activeView: UiState['activeView'];
  currentFlowId: string | null;
  selectedFlowNodeId: string | null;
  selectedVariableSetId: string | null;
  selectedVariableId: string | null;
  selectedAssetFolderId: string | null;
  selectedEntityTemplateId: string | null;
  selectedEntityId: string | null;
}

function isHighlighted(node: ProjectTreeNode, h: Highlight): boolean {
  const a = node.action;
  if (!a) return false;
  switch (a.type) {
    case 'section':
      return h.activeView === a.view;
    case 'flows':
      return h.activeView === 'flows' && h.currentFlowId === a.flowId && (a.nodeId ? h.selectedFlowNodeId === a.nodeId : h.selectedFlowNodeId === null);
    case 'variables':
      return h.activeView === 'variables' && (a.variableId ? h.selectedVariableId === a.variableId : h.selectedVariableSetId === a.setId && h.selectedVariableId === null);
    case 'assets':
      return h.activeView === 'assets' && h.selectedAssetFolderId === a.folderId;
    case 'entities':
      return h.activeView === 'entities' && (a.entityId ? h.selectedEntityId === a.entityId : h.selectedEntityTemplateId === a.templateId && h.selectedEntityId === null);
  }
}

export function ProjectTree() {
  const { t } = useTranslation();
  // The tree follows edits a moment after they are drawn: a keystroke in a card paints before the tree lists it.
  const project = useDeferredValue(useProjectStore((s) => s.currentProject));
  const currentFlowId = useProjectStore((s) => s.currentFlowId);
  // Only the fields the rows show: the canvas writes other UI state on every pointer move.
  const ui = useUiStore(
    useShallow((s) => ({
      activeView: s.activeView,
      selectedFlowNodeId: s.selectedFlowNodeId,
      selectedVariableSetId: s.selectedVariableSetId,
      selectedVariableId: s.selectedVariableId,
      selectedAssetFolderId: s.selectedAssetFolderId,
      selectedEntityTemplateId: s.selectedEntityTemplateId,
      selectedEntityId: s.selectedEntityId,
    })),
  );
  const labels = useMemo(
    () => ({
      flow: t('sidebar.tree.flow'),
      story: t('sidebar.tree.story'),
      sketches: t('sidebar.tree.sketches'),
      entities: t('sidebar.tree.entities'),
      globalVariables: t('sidebar.tree.globalVariables'),
      assets: t('sidebar.tree.assets'),
      documents: t('sidebar.tree.documents'),
      kindName: (kind: string) => t(`flow.kinds.${kind}`, { defaultValue: kind }),
    }),
    [t],
  );
  const tree = useMemo(() => (project ? buildProjectTree(project, labels) : null), [project, labels]);
  const projectId = project?.meta.id ?? null;
  const [expanded, setExpanded] = useState<Set<string>>(() => (tree ? initialExpansion(tree) : new Set()));
  const treeRef = useRef(tree);
  treeRef.current = tree;
  const openedProject = useRef<string | null>(null);

  // A new project starts from the initial expansion; every flow change adds its path.
  useEffect(() => {
    const current = treeRef.current;
    if (!current) return;
    const path = expansionForCurrentFlow(current, currentFlowId, useUiStore.getState().selectedFlowNodeId);
    if (openedProject.current !== projectId) {
      openedProject.current = projectId;
      setExpanded(new Set([...initialExpansion(current), ...path]));
    } else {
      setExpanded((prev) => new Set([...prev, ...path]));
    }
  }, [projectId, currentFlowId]);

  const rows = useMemo(() => (tree ? visibleRows(tree, expanded) : []), [tree, expanded]);
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => 28,
    overscan: 12,
  });

  const toggle = (id: string) =>
    setExpanded((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const choose = (action: ProjectTreeAction, node: ProjectTreeNode) => {
    const uiState = useUiStore.getState();
    const store = useProjectStore.getState();
    const current = store.currentProject;
    if (!current) return;
    switch (action.type) {
      case 'section':
        uiState.setActiveView(action.view);
        uiState.setSelectedFlowNodeId(null);
        if (node.id === 'section:flow') store.setCurrentFlow(current.data.rootFlowId);
        break;
      case 'flows': {
        const target = findTreeTarget(current.data.flows, action.flowId, action.nodeId);
        uiState.setActiveView('flows');
        store.setCurrentFlow(target.flowId);
        if (target.selectedNodeId) uiState.queueFlowNodeSelection(target.selectedNodeId);
        else uiState.setSelectedFlowNodeId(null);
        uiState.setFocusFlowNodeId(target.focusNodeId);
        if (treeRef.current) {
          const path = expansionForCurrentFlow(treeRef.current, target.flowId, target.selectedNodeId);
          setExpanded((prev) => new Set([...prev, ...path]));
        }
        break;
      }
      case 'variables':
        uiState.setActiveView('variables');
        uiState.setSelectedVariableSetId(action.setId ?? null);
        uiState.setSelectedVariableId(action.variableId ?? null);
        uiState.setSelectedFlowNodeId(null);
        setExpanded((prev) => new Set([...prev, 'section:variables', ...(action.setId ? [`varset:${action.setId}`] : [])]));
        break;
      case 'assets':
        uiState.setActiveView('assets');
        uiState.setSelectedAssetFolderId(action.folderId);
        break;
      case 'entities':
        uiState.setActiveView('entities');
        uiState.setSelectedEntityTemplateId(action.templateId ?? null);
        uiState.setSelectedEntityId(action.entityId ?? null);
        break;
    }
  };

  if (!tree) return null;
  const highlight: Highlight = { ...ui, currentFlowId };

  return (
    <div className="qm-tree">
      <div className="qm-tree-toolbar">
        <button type="button" className="qm-tree-collapse" onClick={() => setExpanded(new Set(['project-root']))}>
          <ChevronsDownUp size={14} aria-hidden />
          <span>{t('sidebar.collapseAllSections')}</span>
        </button>
      </div>
      <div className="qm-tree-scroll" ref={scrollRef} role="tree" aria-label={t('sidebar.project')}>
        <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
          {virtualizer.getVirtualItems().map((item) => {
            const row = rows[item.index];
            const { node } = row;
            const active = isHighlighted(node, highlight);
            return (
              <div
                key={node.id}
                role="treeitem"
                aria-level={row.depth + 1}
                aria-expanded={row.expandable ? row.expanded : undefined}
                aria-selected={active}
                data-tree-id={node.id}
                className={`qm-tree-row${active ? ' is-active' : ''}`}
                style={{ position: 'absolute', top: 0, left: 0, right: 0, height: item.size, transform: `translateY(${item.start}px)`, paddingLeft: 8 + 14 * row.depth }}
              >
                {row.expandable ? (
                  <button
                    type="button"
                    className="qm-tree-chevron"
                    aria-label={row.expanded ? t('sidebar.tree.collapse') : t('sidebar.tree.expand')}
                    title={row.expanded ? t('sidebar.tree.collapse') : t('sidebar.tree.expand')}
                    onClick={() => toggle(node.id)}
                  >
                    {row.expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
                  </button>
                ) : (
                  <span className="qm-tree-chevron-space" />
                )}
                <button
                  type="button"
                  className="qm-tree-label"
                  onClick={() => (node.action ? choose(node.action, node) : toggle(node.id))}
                  title={node.label}
                >
                  <NodeIcon icon={node.icon} />
                  <span className="qm-tree-text">{node.label}</span>
                  {node.count !== undefined ? <span className="qm-tree-count">{node.count}</span> : null}
                </button>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
