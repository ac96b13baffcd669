/** The game-engine export's parts of the frame: its File menu dialog and the auto-push watcher. */
import { registerFileMenuDialog } from '@/app/fileMenuDialogs';
import { EngineExportDialog } from './EngineExportDialog';

export { useLiveSyncAutoPush } from './useLiveSyncAutoPush';

registerFileMenuDialog('engineExport', EngineExportDialog);
