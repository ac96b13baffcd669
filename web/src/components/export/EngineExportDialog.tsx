/**
 * "Export to game engine": the engine choice, the export with its result,
 * and the live-sync box of the Unreal target.
 */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/components/Modal';
import { useUnsavedChangesGuard } from '@/components/UnsavedChangesGuard';
import { GAME_ENGINES, isEngineEnabled, preselectedEngine, type GameEngine } from '@/lib/export/engines';
import type { EngineExportResult } from '@/lib/export/unrealNativeExport';
import { pickFolder } from '@/lib/persistence/fileDialogs';
import { isDesktopShell } from '@/platform';
import { useLiveSyncStore } from '@/stores/liveSyncStore';
import { useProjectStore } from '@/stores/projectStore';
import { useSettingsStore } from '@/stores/settingsStore';
import './engineExport.css';

export const LIVE_SYNC_POLL_MS = 1000;

function LiveSyncBox({ desktop }: { desktop: boolean }) {
  const { t } = useTranslation();
  const { status, busy, lastPushedAt, error, start, stop, push } = useLiveSyncStore();
  const pushNow = () => {
    const { currentProject, projectPath } = useProjectStore.getState();
    if (currentProject) void push(currentProject, projectPath);
  };
  return (
    <section className="qm-engine-live" aria-label={t('engineExport.liveSync.title')}>
      <h3>{t('engineExport.liveSync.title')}</h3>
      <p className="qm-engine-muted">{t('engineExport.liveSync.description')}</p>
      <div className="qm-engine-live-actions">
        {status.running ? (
          <button type="button" className="qm-button" disabled={busy} onClick={() => void stop()}>
            {t('engineExport.liveSync.stop')}
          </button>
        ) : (
          <button type="button" className="qm-button" disabled={!desktop || busy} onClick={() => void start()}>
            {t('engineExport.liveSync.start')}
          </button>
        )}
        <button type="button" className="qm-button" disabled={!status.running || busy} onClick={pushNow}>
          {t('engineExport.liveSync.push')}
        </button>
      </div>
      <p className="qm-engine-status" data-testid="live-sync-status">
        {status.running
          ? t('engineExport.liveSync.running', { port: status.port, count: status.clientCount })
          : t('engineExport.liveSync.stopped')}
      </p>
      {lastPushedAt ? (
        <p className="qm-engine-muted">
          {t('engineExport.liveSync.lastPushed', { time: new Date(lastPushedAt).toLocaleTimeString() })}
        </p>
      ) : null}
      {error ? <p className="qm-engine-error" role="alert">{error}</p> : null}
    </section>
  );
}

export function EngineExportDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const project = useProjectStore((s) => s.currentProject);
  const storedTarget = useSettingsStore((s) => s.settings.exportDefaults.engineTarget as string);
  const { runProjectAction } = useUnsavedChangesGuard();
  const [engine, setEngine] = useState<GameEngine>(() => preselectedEngine(storedTarget));
  const [exporting, setExporting] = useState(false);
  const [result, setResult] = useState<EngineExportResult | null>(null);
  const [failed, setFailed] = useState(false);
  const running = useLiveSyncStore((s) => s.status.running);
  const desktop = isDesktopShell();

  // The status is read when Unreal is chosen, then every second while live sync runs.
  useEffect(() => {
    if (engine !== 'unreal') return;
    void useLiveSyncStore.getState().refresh();
  }, [engine]);
  useEffect(() => {
    if (engine !== 'unreal' || !running) return;
    const timer = setInterval(() => void useLiveSyncStore.getState().refresh(), LIVE_SYNC_POLL_MS);
    return () => clearInterval(timer);
  }, [engine, running]);

  if (!project) return null;

  const runExport = () =>
    runProjectAction(async () => {
      setFailed(false);
      setResult(null);
      const folder = await pickFolder(t('engineExport.pickDir'));
      if (!folder) return;
      setExporting(true);
      try {
        const exported = await useProjectStore.getState().exportProjectToGameEngine(engine, folder);
        if (exported) setResult(exported);
        else setFailed(true);
      } catch {
        setFailed(true);
      } finally {
        setExporting(false);
      }
    });

  const footer = (
    <>
      <button type="button" className="qm-button" onClick={onClose}>
        {t('common.close')}
      </button>
      <button
        type="button"
        className="qm-button qm-button-primary"
        disabled={!desktop || exporting}
        onClick={() => void runExport()}
      >
        {exporting ? t('common.working') : t('engineExport.export')}
      </button>
    </>
  );

  const edges = result ? result.removedDuplicateEdges + result.removedOrphanEdges : 0;
  return (
    <Modal title={t('engineExport.title')} onClose={onClose} footer={footer} wide>
      <div className="qm-engine-export">
        <p>{t('engineExport.description')}</p>
        {!desktop ? <p className="qm-engine-notice">{t('engineExport.desktopOnly')}</p> : null}
        <fieldset className="qm-engine-choices">
          <legend>{t('engineExport.chooseEngine')}</legend>
          {GAME_ENGINES.map((id) => {
            const enabled = isEngineEnabled(id);
            return (
              <label key={id} className={`qm-engine-choice${enabled ? '' : ' qm-engine-choice-disabled'}`}>
                <input
                  type="radio"
                  name="engine"
                  value={id}
                  checked={engine === id}
                  disabled={!enabled}
                  onChange={() => enabled && setEngine(id)}
                />
                <span className="qm-engine-choice-text">
                  <strong>
                    {t(`engineExport.engines.${id}.title`)}
                    {enabled ? null : <span className="qm-engine-badge">{t('engineExport.comingSoon')}</span>}
                  </strong>
                  <span className="qm-engine-muted">{t(`engineExport.engines.${id}.hint`)}</span>
                  {enabled ? null : <span className="qm-engine-muted">{t(`engineExport.engines.${id}.soon` as 'engineExport.engines.godot.soon')}</span>}
                </span>
              </label>
            );
          })}
        </fieldset>
        <div>
          <h3>{t('engineExport.includes')}</h3>
          <ul className="qm-engine-includes">
            <li>{t('engineExport.includeGraph')}</li>
            <li>{t('engineExport.includeRuntime')}</li>
            <li>{t('engineExport.includeAssets')}</li>
          </ul>
        </div>
        {failed ? <p className="qm-engine-error" role="alert">{t('engineExport.failed')}</p> : null}
        {result ? (
          <section className="qm-engine-result" data-testid="engine-export-result">
            <strong>{t('engineExport.done')}</strong>
            <code>{result.outputDir}</code>
            <span>{t('engineExport.summary', {
              files: t('engineExport.filesWritten', { count: result.writtenFiles }),
              assets: t('engineExport.assetsCopied', { count: result.copiedAssets }),
            })}</span>
            {result.skippedAssets > 0 ? <span>{t('engineExport.skippedAssets', { count: result.skippedAssets })}</span> : null}
            {edges > 0 ? <span>{t('engineExport.sanitizedEdges', { count: edges })}</span> : null}
          </section>
        ) : null}
        {engine === 'unreal' ? <LiveSyncBox desktop={desktop} /> : null}
      </div>
    </Modal>
  );
}
