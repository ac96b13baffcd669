/**
 * Card boxes for routing connections, kept in a grid index that changes
 * only where cards changed: a new node list is compared with the last one
 * by identity (unchanged cards keep their objects), and only the changed
 * cards, with the members of a changed group, are measured again.
 */
import { useEffect, useRef, useState } from 'react';
import { BoxIndex } from '@/lib/flow/boxIndex';
import type { Box } from '@/lib/flow/edgeRoutes';
import type { FlowPosition } from '@/lib/model/types';
import { cardBox, type moveInLookup } from './lookupMoves';
import type { CanvasNode } from './canvasNodes';

export function useObstacleIndex(nodes: readonly CanvasNode[]) {
  const [index] = useState(() => new BoxIndex());
  const last = useRef<{ list: readonly CanvasNode[]; byId: Map<string, CanvasNode> }>({ list: [], byId: new Map() });

  useEffect(() => {
    const prev = last.current;
    if (prev.list === nodes) return;
    const byId = prev.byId;
    const changed = new Set<string>();
    const sameOrder = prev.list.length === nodes.length;
    for (let i = 0; i < nodes.length; i++) {
      const n = nodes[i];
      if (sameOrder && prev.list[i] === n) continue;
      if (byId.get(n.id) !== n) {
        byId.set(n.id, n);
        changed.add(n.id);
      }
    }
    if (!sameOrder || prev.list.some((n, i) => n.id !== nodes[i]?.id)) {
      const present = new Set(nodes.map((n) => n.id));
      for (const id of [...byId.keys()]) {
        if (!present.has(id)) {
          byId.delete(id);
          changed.add(id);
        }
      }
    }
    last.current = { list: nodes, byId };
    if (changed.size === 0) return;
    // Members of a changed group moved with it.
    const groups = [...changed].filter((id) => byId.get(id)?.data.kind === 'group');
    if (groups.length > 0) {
      const g = new Set(groups);
      for (const n of nodes) if (n.parentId && g.has(n.parentId)) changed.add(n.id);
    }
    const absolute = (n: CanvasNode): FlowPosition => {
      const parent = n.parentId ? byId.get(n.parentId) : undefined;
      return parent ? { x: parent.position.x + n.position.x, y: parent.position.y + n.position.y } : n.position;
    };
    const updates: [string, Box | null][] = [];
    for (const id of changed) {
      const n = byId.get(id);
      updates.push([id, n && !n.hidden ? cardBox(n, absolute(n)) : null]);
    }
    index.update(updates);
  }, [nodes, index]);

  /** Boxes moved inside the library's lookup during a drag. */
  const onBoxesMoved = useRef((moved: ReturnType<typeof moveInLookup>) => {
    index.update(moved.filter((n) => !n.hidden).map((n) => [n.id, cardBox(n, n.internals.positionAbsolute)] as [string, Box]));
  }).current;

  return { index, onBoxesMoved };
}
