/** The three banners above the page: sync folder, remote updates, outside change. */
import { useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { CloudDownload, RefreshCw, TriangleAlert, X } from 'lucide-react';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';
import { skippedProjectLinks, subscribeSkippedProjectLinks } from '@/lib/persistence/readProjectFolder';
import { detectSyncFolderProvider } from './syncFolder';

function useOpenProjectKey(): string {
  // A new key for every opening of a project (hidden banners come back).
  const path = useProjectStore((s) => s.projectPath ?? '');
  const id = useProjectStore((s) => s.currentProject?.meta.id ?? '');
  return `${id}|${path}`;
}

function DismissButton({ onClick, label }: { onClick: () => void; label: string }) {
  return (
    <button type="button" className="qm-icon-button qm-banner-close" title={label} aria-label={label} onClick={onClick}>
      <X size={16} />
    </button>
  );
}

export function SyncFolderBanner() {
  const { t } = useTranslation();
  const projectPath = useProjectStore((s) => s.projectPath);
  const key = useOpenProjectKey();
  const [hiddenFor, setHiddenFor] = useState<string | null>(null);
  const provider = detectSyncFolderProvider(projectPath);
  if (!provider || hiddenFor === key) return null;
  return (
    <div className="qm-banner qm-banner-amber" role="status" data-banner="sync-folder">
      <TriangleAlert size={18} aria-hidden className="qm-banner-icon" />
      <div className="qm-banner-text">
        <strong>{t('syncFolder.title', { provider: t(`syncFolder.providers.${provider}`) })}</strong>
        <p>{t('syncFolder.body')}</p>
        <p>{t('syncFolder.tip')}</p>
      </div>
      <DismissButton label={t('syncFolder.dismiss')} onClick={() => setHiddenFor(key)} />
    </div>
  );
}

/** Record files or folders of the project that are links: they were not read. */
export function SkippedLinksBanner() {
  const { t } = useTranslation();
  const projectPath = useProjectStore((s) => s.projectPath);
  const key = useOpenProjectKey();
  const [hiddenFor, setHiddenFor] = useState<string | null>(null);
  const paths = useSyncExternalStore(subscribeSkippedProjectLinks, () => skippedProjectLinks(projectPath));
  if (paths.length === 0 || hiddenFor === key) return null;
  return (
    <div className="qm-banner qm-banner-amber" role="status" data-banner="skipped-links">
      <TriangleAlert size={18} aria-hidden className="qm-banner-icon" />
      <div className="qm-banner-text">
        <p>{t('app.skippedLinks', { count: paths.length, names: paths.join(', ') })}</p>
      </div>
      <DismissButton label={t('common.close')} onClick={() => setHiddenFor(key)} />
    </div>
  );
}

export function RemoteUpdateBanner({ behind }: { behind: number }) {
  const { t } = useTranslation();
  const projectKey = useOpenProjectKey();
  const setActiveView = useUiStore((s) => s.setActiveView);
  const [hiddenFor, setHiddenFor] = useState<string | null>(null);
  const key = `${projectKey}|${behind}`;
  if (!(behind > 0) || hiddenFor === key) return null;
  return (
    <div className="qm-banner qm-banner-sky" role="status" data-banner="remote-update">
      <CloudDownload size={18} aria-hidden className="qm-banner-icon" />
      <div className="qm-banner-text">
        <p>{t('remoteGitUpdate.body', { count: behind })}</p>
      </div>
      <button type="button" className="qm-button" onClick={() => setActiveView('git')}>
        {t('remoteGitUpdate.open')}
      </button>
      <DismissButton label={t('remoteGitUpdate.dismiss')} onClick={() => setHiddenFor(key)} />
    </div>
  );
}

export function ExternalChangeBanner() {
  const { t } = useTranslation();
  const notice = useProjectStore((s) => s.externalChangeNotice);
  const reload = useProjectStore((s) => s.reloadProjectFromDisk);
  const dismiss = useProjectStore((s) => s.dismissExternalChangeNotice);
  if (!notice) return null;
  return (
    <div className="qm-banner qm-banner-sky" role="alert" data-banner="external-change">
      <RefreshCw size={18} aria-hidden className="qm-banner-icon" />
      <div className="qm-banner-text">
        <strong>{t('externalChange.title')}</strong>
        <p>{t('externalChange.body')}</p>
      </div>
      <button type="button" className="qm-button qm-button-primary" onClick={() => void reload()}>
        {t('externalChange.reload')}
      </button>
      <button type="button" className="qm-button" onClick={dismiss}>
        {t('externalChange.keepEditing')}
      </button>
    </div>
  );
}
