/** The audio script's parts of the frame: the toolbar button and the File menu's dialog. */
export { DialogueScriptButton } from './DialogueScriptButton';
export { DialogueScriptDialog } from './DialogueScriptDialog';
