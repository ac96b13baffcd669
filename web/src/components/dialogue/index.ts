/** The audio script's parts of the frame: the toolbar button and the File menu's dialog. */
import { registerFileMenuDialog } from '@/app/fileMenuDialogs';
import { DialogueScriptDialog } from './DialogueScriptDialog';

export { DialogueScriptButton } from './DialogueScriptButton';
export { DialogueScriptDialog } from './DialogueScriptDialog';

registerFileMenuDialog('dialogueScript', DialogueScriptDialog);
