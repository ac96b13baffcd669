/** The canvas toolbar's "Export / Import Dialog": opens the audio script dialog until it closes. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { FileText } from 'lucide-react';
import { DialogueScriptDialog } from './DialogueScriptDialog';

export function DialogueScriptButton() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const label = t('dialogueExport.toolbar');
  return (
    <>
      <button
        type="button"
        className="qm-dscript-toolbar-button"
        title={label}
        aria-label={label}
        data-testid="open-dialogue-script"
        onClick={() => setOpen(true)}
      >
        <FileText size={14} />
        <span className="qm-dscript-toolbar-text">{label}</span>
      </button>
      {open ? <DialogueScriptDialog onClose={() => setOpen(false)} /> : null}
    </>
  );
}
