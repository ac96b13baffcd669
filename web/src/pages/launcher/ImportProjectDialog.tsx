/**
 * Imports a single-file project export into a new project folder (on the
 * desktop, inside a chosen location) and opens it. A project.json picked
 * inside its own project folder opens that folder instead.
 */
import { useRef, useState, type ChangeEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { FileJson, Folder } from 'lucide-react';
import { Modal } from '@/components/Modal';
import {
  classifyImportText,
  fileDisplayName,
  importErrorMessage,
  importTargetFolder,
  type LauncherMessage,
} from '@/lib/launcher';
import { pickFolder, pickJsonFile } from '@/lib/persistence';
import { errorText } from '@/platform';
import { useProjectStore } from '@/stores/projectStore';
import { CancelAndSubmit, LauncherError } from './dialogParts';

export interface ImportProjectDialogProps {
  desktop: boolean;
  onClose: () => void;
}

interface LoadedExport {
  text: string;
  fileName: string;
  projectName: string;
}

export function ImportProjectDialog({ desktop, onClose }: ImportProjectDialogProps) {
  const { t } = useTranslation();
  const openProjectPath = useProjectStore((s) => s.openProjectPath);
  const importProjectFromText = useProjectStore((s) => s.importProjectFromText);
  const [loaded, setLoaded] = useState<LoadedExport | null>(null);
  const [location, setLocation] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<LauncherMessage | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  // Only the newest choice may settle the dialog: reading and classifying
  // take a while, and an earlier file must not overwrite a later one. The
  // ticket is taken when the file is chosen, before it is read.
  const choice = useRef(0);

  const forgetChoice = (message: LauncherMessage) => {
    setLoaded(null);
    setLocation(null);
    setError(message);
  };

  const takeFile = async (ticket: number, text: string, fileName: string, path: string | null) => {
    if (ticket !== choice.current) return;
    setError(null);
    const result = await classifyImportText(text, path);
    if (ticket !== choice.current) return;
    switch (result.kind) {
      case 'invalid_json':
        forgetChoice({ key: 'launcher.import.errorJson' });
        return;
      case 'use_open_project':
        forgetChoice({ key: 'launcher.importDialog.errorUseOpen' });
        return;
      case 'invalid_project':
        forgetChoice({ key: 'launcher.import.errorProject' });
        return;
      case 'monolith':
        setLoaded({ text: result.text, fileName, projectName: result.projectName });
        setLocation(null);
        return;
      case 'on_disk_manifest':
        setRunning(true);
        try {
          await openProjectPath(result.projectDir);
          onClose();
        } catch {
          setError({ key: 'launcher.openDialog.invalidFolder' });
        } finally {
          setRunning(false);
        }
    }
  };

  const chooseFile = async () => {
    if (!desktop) {
      fileInput.current?.click();
      return;
    }
    const ticket = ++choice.current;
    let picked: { content: string; path: string } | null;
    try {
      picked = await pickJsonFile(t('launcher.importDialog.pickFile'));
    } catch (failure) {
      console.error(failure);
      if (ticket === choice.current) forgetChoice({ key: 'launcher.import.errorJson' });
      return;
    }
    if (picked) await takeFile(ticket, picked.content, fileDisplayName(picked.path), picked.path);
  };

  const onBrowserFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    const ticket = ++choice.current;
    let text: string;
    try {
      text = await file.text();
    } catch {
      if (ticket === choice.current) forgetChoice({ key: 'launcher.import.errorJson' });
      return;
    }
    await takeFile(ticket, text, file.name, null);
  };

  const chooseLocation = async () => {
    setError(null);
    try {
      const chosen = await pickFolder(t('launcher.import.pickLocation'));
      if (chosen) setLocation(chosen);
    } catch (failure) {
      console.error(failure);
    }
  };

  const canImport = !running && loaded !== null && (!desktop || location !== null);

  const runImport = async () => {
    if (!canImport || !loaded) return;
    setError(null);
    setRunning(true);
    try {
      await importProjectFromText(loaded.text, desktop ? location : null);
      onClose();
    } catch (failure) {
      setError(importErrorMessage(errorText(failure)));
    } finally {
      setRunning(false);
    }
  };

  return (
    <Modal
      title={t('launcher.importDialog.title')}
      onClose={onClose}
      footer={
        <CancelAndSubmit
          submitId="import"
          submitLabel={t('launcher.importDialog.import')}
          running={running}
          canSubmit={canImport}
          onCancel={onClose}
          onSubmit={() => void runImport()}
        />
      }
    >
      <div className="qm-launcher-form" data-launcher-dialog="import">
        <div className="qm-launcher-field">
          <span className="qm-launcher-label">{t('launcher.importDialog.fileLabel')}</span>
          <button type="button" className="qm-launcher-picker" data-launcher-picker="file" disabled={running} onClick={() => void chooseFile()}>
            <FileJson size={16} aria-hidden="true" />
            <span className="qm-launcher-picker-text">{loaded?.fileName ?? t('launcher.importDialog.chooseFile')}</span>
          </button>
          {desktop ? null : (
            <input
              ref={fileInput}
              type="file"
              accept="application/json,.json"
              className="qm-launcher-file-input"
              data-launcher-file-input=""
              onChange={(e) => void onBrowserFile(e)}
            />
          )}
          <p className="qm-launcher-hint" data-launcher-file-hint="">
            {loaded ? t('launcher.importDialog.projectName', { name: loaded.projectName }) : t('launcher.importDialog.fileHint')}
          </p>
        </div>
        {desktop ? (
          <div className="qm-launcher-field">
            <span className="qm-launcher-label">{t('launcher.importDialog.locationLabel')}</span>
            <button
              type="button"
              className="qm-launcher-picker"
              data-launcher-picker="location"
              disabled={running || loaded === null}
              onClick={() => void chooseLocation()}
            >
              <Folder size={16} aria-hidden="true" />
              <span className="qm-launcher-picker-text">{location ?? t('launcher.importDialog.chooseLocation')}</span>
            </button>
            <p className="qm-launcher-hint">
              {location && loaded ? importTargetFolder(location, loaded.projectName) : t('launcher.importDialog.locationHint')}
            </p>
          </div>
        ) : null}
        <LauncherError error={error} />
      </div>
    </Modal>
  );
}
