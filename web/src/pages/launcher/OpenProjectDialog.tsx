/** Opens a known project from the whole list, or (on the desktop) any project folder. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Folder, FolderOpen, Trash2 } from 'lucide-react';
import { Modal } from '@/components/Modal';
import { entryKey, formatUpdatedAt } from '@/lib/launcher';
import type { ProjectListEntry } from '@/lib/persistence';
import { pickFolder } from '@/lib/persistence';
import { messageDialog } from '@/platform';
import { useProjectStore } from '@/stores/projectStore';
import { isProjectFileError } from '@/lib/persistence/recordLimits';
import { openErrorText } from './openErrorText';

export interface OpenProjectDialogProps {
  desktop: boolean;
  onClose: () => void;
}

async function showBlockingMessage(text: string): Promise<void> {
  try {
    await messageDialog(text, { kind: 'error' });
  } catch {
    window.alert(text);
  }
}

export function OpenProjectDialog({ desktop, onClose }: OpenProjectDialogProps) {
  const { t } = useTranslation();
  const projects = useProjectStore((s) => s.projects);
  const openProject = useProjectStore((s) => s.openProject);
  const openProjectPath = useProjectStore((s) => s.openProjectPath);
  const deleteProject = useProjectStore((s) => s.deleteProject);
  const [running, setRunning] = useState(false);
  const [openError, setOpenError] = useState<string | null>(null);

  const browse = async () => {
    let folder: string | null = null;
    try {
      folder = await pickFolder(t('launcher.openDialog.pickFolder'));
    } catch (failure) {
      console.error(failure);
    }
    if (!folder) return;
    setRunning(true);
    try {
      await openProjectPath(folder);
      onClose();
    } catch (failure) {
      const name = folder.split(/[\\/]/).filter(Boolean).pop() ?? folder;
      await showBlockingMessage(isProjectFileError(failure) ? openErrorText(t, name, failure) : t('launcher.openDialog.invalidFolder'));
    } finally {
      setRunning(false);
    }
  };

  const open = async (entry: ProjectListEntry) => {
    setOpenError(null);
    let opened = false;
    let failed: unknown = null;
    try {
      // a folder names one local copy (two copies of a project share its id)
      if (entry.path) {
        await openProjectPath(entry.path);
        opened = true;
      } else {
        opened = await openProject(entry.id);
      }
    } catch (failure) {
      console.error(failure);
      failed = failure;
    }
    if (opened) onClose();
    else setOpenError(openErrorText(t, entry.name, failed));
  };

  return (
    <Modal title={t('launcher.openDialog.title')} onClose={onClose}>
      <div className="qm-launcher-form" data-launcher-dialog="open">
        {desktop ? (
          <button type="button" className="qm-button qm-launcher-browse" data-launcher-browse="" disabled={running} onClick={() => void browse()}>
            <FolderOpen size={16} aria-hidden="true" />
            <span>{t('launcher.openDialog.browseFolder')}</span>
          </button>
        ) : null}
        {openError ? (
          <p className="qm-launcher-error" role="alert" data-launcher-open-error="">
            {openError}
          </p>
        ) : null}
        {projects.length === 0 ? (
          <p className="qm-launcher-empty">{t('launcher.openDialog.empty')}</p>
        ) : (
          <ul className="qm-launcher-open-list">
            {projects.map((entry) => (
              <li key={entryKey(entry)} className="qm-launcher-open-row" data-project-id={entry.id}>
                <button type="button" className="qm-launcher-open-item" onClick={() => void open(entry)}>
                  <Folder size={16} aria-hidden="true" />
                  <span className="qm-launcher-open-text">
                    <span className="qm-launcher-open-name">{entry.name}</span>
                    <span className="qm-launcher-open-detail">{entry.path ? entry.path : formatUpdatedAt(entry.updatedAt)}</span>
                  </span>
                </button>
                <button
                  type="button"
                  className="qm-icon-button qm-launcher-open-delete"
                  aria-label={t('launcher.openDialog.delete')}
                  title={t('launcher.openDialog.delete')}
                  onClick={() => deleteProject(entry.id, entry.path)}
                >
                  <Trash2 size={16} aria-hidden="true" />
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </Modal>
  );
}
