/** The game-engine export's parts of the frame: its File menu dialog and the auto-push watcher. */
export { EngineExportDialog } from './EngineExportDialog';
export { useLiveSyncAutoPush } from './useLiveSyncAutoPush';
