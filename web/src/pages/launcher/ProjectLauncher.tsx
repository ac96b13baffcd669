/**
 * The start page shown while no project is open: create, open, import and
 * remove projects, and the six most recently updated ones.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Clock, FolderOpen, GitBranch, Plus, Settings, Upload } from 'lucide-react';
import { COPIED_MARK_MS, entryKey, recentProjects } from '@/lib/launcher';
import { APP_VERSION } from '@/lib/telemetry/usage';
import { useProjectStore } from '@/stores/projectStore';
import type { ProjectListEntry } from '@/lib/persistence/storageTypes';
import { useUiStore } from '@/stores/uiStore';
import { CloneProjectDialog } from './cloneDialog';
import { HoverTooltip } from '@/components/HoverTooltip';
import { ImportProjectDialog } from './ImportProjectDialog';
import { LauncherActionCard } from './LauncherActionCard';
import { useDesktopMode, useGitAvailability } from './launcherHooks';
import { NewProjectDialog } from './NewProjectDialog';
import { OpenProjectDialog } from './OpenProjectDialog';
import { openErrorText } from './openErrorText';
import { QuillmarkLogo } from './QuillmarkLogo';
import { RecentProjectTile } from './RecentProjectTile';
import { RemoveRecentDialog } from './RemoveRecentDialog';
import './launcher.css';

type LauncherDialog = 'new' | 'open' | 'clone' | 'import';

interface CopiedMark {
  id: string;
  token: number;
}

export function ProjectLauncher() {
  const { t } = useTranslation();
  const projects = useProjectStore((s) => s.projects);
  const openProject = useProjectStore((s) => s.openProject);
  const openProjectPath = useProjectStore((s) => s.openProjectPath);
  const setActiveView = useUiStore((s) => s.setActiveView);
  const desktop = useDesktopMode();
  const gitAvailable = useGitAvailability();

  const [dialog, setDialog] = useState<LauncherDialog | null>(null);
  const [removing, setRemoving] = useState<ProjectListEntry | null>(null);
  const [copied, setCopied] = useState<CopiedMark | null>(null);
  const [openError, setOpenError] = useState<string | null>(null);
  const copyTimers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const copyToken = useRef(0);

  useEffect(() => {
    const timers = copyTimers.current;
    return () => {
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
    };
  }, []);

  const showClone = desktop && gitAvailable && CloneProjectDialog !== null;
  const closeDialog = useCallback(() => setDialog(null), []);
  const closeRemove = useCallback(() => setRemoving(null), []);

  const openRecent = async (entry: ProjectListEntry) => {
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
    if (!opened) setOpenError(openErrorText(t, entry.name, failed));
  };

  const copyPath = async (entry: ProjectListEntry) => {
    if (!entry.path) return;
    try {
      await navigator.clipboard.writeText(entry.path);
    } catch {
      return;
    }
    const token = ++copyToken.current;
    setCopied({ id: entryKey(entry), token });
    const timer = setTimeout(() => {
      copyTimers.current.delete(timer);
      setCopied((mark) => (mark && mark.token === token ? null : mark));
    }, COPIED_MARK_MS);
    copyTimers.current.add(timer);
  };

  const recent = recentProjects(projects);

  return (
    <div className="qm-launcher" data-launcher-mode={desktop ? 'desktop' : 'browser'}>
      <div className="qm-launcher-topbar">
        <HoverTooltip content={t('nav.settings.description')} side="bottom">
          <button type="button" className="qm-button qm-launcher-settings" onClick={() => setActiveView('settings')}>
            <Settings size={16} aria-hidden="true" />
            <span>{t('nav.settings.label')}</span>
          </button>
        </HoverTooltip>
      </div>

      <main className="qm-launcher-column">
        <header className="qm-launcher-heading">
          <QuillmarkLogo />
          <h1 className="qm-launcher-title">{t('app.name')}</h1>
          <p className="qm-launcher-subtitle">{t('launcher.subtitle')}</p>
        </header>

        <div className={`qm-launcher-actions ${showClone ? 'qm-launcher-actions-4' : 'qm-launcher-actions-3'}`}>
          <LauncherActionCard
            action="new"
            icon={<Plus size={22} />}
            title={t('launcher.actions.new.title')}
            description={t('launcher.actions.new.description')}
            onPress={() => setDialog('new')}
          />
          <LauncherActionCard
            action="open"
            icon={<FolderOpen size={22} />}
            title={t('launcher.actions.open.title')}
            description={t('launcher.actions.open.description')}
            onPress={() => setDialog('open')}
          />
          {showClone ? (
            <LauncherActionCard
              action="clone"
              icon={<GitBranch size={22} />}
              title={t('launcher.actions.clone.title')}
              description={t('launcher.actions.clone.description')}
              onPress={() => setDialog('clone')}
            />
          ) : null}
          <LauncherActionCard
            action="import"
            icon={<Upload size={22} />}
            title={t('launcher.actions.import.title')}
            description={t('launcher.actions.import.description')}
            onPress={() => setDialog('import')}
          />
        </div>

        {recent.length > 0 ? (
          <section className="qm-launcher-recent" aria-labelledby="qm-launcher-recent-heading">
            <h2 id="qm-launcher-recent-heading" className="qm-launcher-recent-heading">
              <Clock size={16} aria-hidden="true" />
              <span>{t('launcher.recent')}</span>
            </h2>
            <ul className="qm-launcher-tiles">
              {recent.map((entry) => (
                <RecentProjectTile
                  key={entryKey(entry)}
                  entry={entry}
                  copied={copied?.id === entryKey(entry)}
                  onOpen={() => void openRecent(entry)}
                  onCopyPath={() => void copyPath(entry)}
                  onRemove={() => setRemoving(entry)}
                />
              ))}
            </ul>
            {openError ? (
              <p className="qm-launcher-error" role="alert" data-launcher-open-error="">
                {openError}
              </p>
            ) : null}
          </section>
        ) : null}
      </main>

      <div className="qm-launcher-version">{t('app.version', { version: APP_VERSION })}</div>

      {dialog === 'new' ? <NewProjectDialog desktop={desktop} onClose={closeDialog} /> : null}
      {dialog === 'open' ? <OpenProjectDialog desktop={desktop} onClose={closeDialog} /> : null}
      {dialog === 'import' ? <ImportProjectDialog desktop={desktop} onClose={closeDialog} /> : null}
      {dialog === 'clone' && showClone && CloneProjectDialog ? <CloneProjectDialog onClose={closeDialog} /> : null}
      {removing ? <RemoveRecentDialog entry={removing} onClose={closeRemove} /> : null}
    </div>
  );
}
