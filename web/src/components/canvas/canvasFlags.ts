/** What the canvas's interactions tell one another between events. */
import { initialStoreSync, type StoreSyncState } from '@/lib/flow/canvasSync';

export interface CanvasFlags {
  /** What the store sync remembers; a running card drag is `sync.dragFlowId`. */
  sync: StoreSyncState;
  /** While above zero, selection changes are not echoed between the canvas and the store. */
  suppress: number;
  /** Until this time only selection changes of the library pass (after a group is made). */
  selectOnlyUntil: number;
  /**
   * The writer changed the selection on the canvas (a click, a box) since the
   * last selection report: that report reaches the store even while echoes
   * of a rebuild are suppressed, so a click that also wrote the store keeps
   * its selection.
   */
  userSelect: boolean;
}

export const newCanvasFlags = (): CanvasFlags => ({ sync: { ...initialStoreSync }, suppress: 0, selectOnlyUntil: 0, userSelect: false });

export const cardDragRunning = (f: CanvasFlags) => f.sync.dragFlowId !== null;
