/** The header: undo and redo, the view's title and subtitle, and the save status control. */
import { useTranslation } from 'react-i18next';
import { Redo2, Undo2 } from 'lucide-react';
import { useProjectStore } from '@/stores/projectStore';
import { useSettingsStore } from '@/stores/settingsStore';
import type { ActiveView } from '@/stores/uiStore';
import { useMergeLocked } from './frameHooks';

export function Header({ view }: { view: ActiveView }) {
  const { t } = useTranslation();
  const canUndo = useProjectStore((s) => s.canUndo);
  const canRedo = useProjectStore((s) => s.canRedo);
  const undo = useProjectStore((s) => s.undo);
  const redo = useProjectStore((s) => s.redo);
  const saveStatus = useProjectStore((s) => s.saveStatus);
  const hasProject = useProjectStore((s) => s.currentProject !== null);
  const flushPendingSave = useProjectStore((s) => s.flushPendingSave);
  const autosaveEnabled = useSettingsStore((s) => s.settings.autosaveEnabled);
  const updateSettings = useSettingsStore((s) => s.updateSettings);
  const locked = useMergeLocked();

  return (
    <header className="qm-header">
      <div className="qm-header-history">
        <button type="button" className="qm-icon-button" title={t('undoRedo.undo')} aria-label={t('undoRedo.undo')} disabled={!canUndo || locked} onClick={undo}>
          <Undo2 size={18} />
        </button>
        <button type="button" className="qm-icon-button" title={t('undoRedo.redo')} aria-label={t('undoRedo.redo')} disabled={!canRedo || locked} onClick={redo}>
          <Redo2 size={18} />
        </button>
      </div>
      <div className="qm-header-title">
        <h1>{t(`nav.${view}.label`)}</h1>
        <p>{t(`nav.${view}.description`)}</p>
      </div>
      <div className="qm-save-status">
        <span role="status" aria-live="polite" className={`qm-save-text is-${saveStatus}`} data-save-status={saveStatus}>
          {t(`autosave.status.${saveStatus}`)}
        </span>
        <label className="qm-switch">
          <input
            type="checkbox"
            role="switch"
            checked={autosaveEnabled}
            disabled={saveStatus === 'saving'}
            onChange={(e) => updateSettings({ autosaveEnabled: e.target.checked })}
          />
          <span>{t('autosave.enabled')}</span>
        </label>
        <button
          type="button"
          className="qm-button qm-button-primary"
          disabled={!hasProject || saveStatus !== 'unsaved'}
          onClick={() => void flushPendingSave().catch(() => undefined)}
        >
          {t('autosave.save')}
        </button>
      </div>
    </header>
  );
}
