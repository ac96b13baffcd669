/**
 * The "git" view: the Git state of the open project folder, publishing,
 * the cloud link, Drafts and the author identity. The update, submission and
 * close flows plug into the update area and the Draft card (`mergeSlots`).
 */
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { CloudOff, Link2, RefreshCw } from 'lucide-react';
import { readGitAvailability, subscribeGitAvailability } from '@/lib/git/availability';
import { GIT_DOWNLOAD_URL } from '@/lib/git/remoteLinks';
import { isDraftBranch } from '@/lib/git/drafts';
import { projectGeneration, useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';
import { CloudPanelController, type PanelEnvironment } from './cloudPanelController';
import { DraftCard, type DraftFlowHandlers } from './DraftCard';
import { mergeSlots } from './mergeSlots';
import { ExternalLinkButton, RemoteLinkForm } from './RemoteLinkForm';
import { AuthorIdentityDialog, ConnectionCard, InlineWarning, PublishWizard, TechnicalDetails, interruptedCheckShown, type WizardStep } from './panelParts';
import './cloud.css';

/** What the merge work adds to the panel: its screen, its recovery actions and the Draft flows. */

export { mergeSlots };

function useGitAvailable(): boolean {
  return useSyncExternalStore(subscribeGitAvailability, readGitAvailability, readGitAvailability);
}

export function CloudSavePanel() {
  const { t, i18n } = useTranslation();
  const projectPath = useProjectStore((s) => s.projectPath);
  const currentProject = useProjectStore((s) => s.currentProject);
  const lock = useProjectStore((s) => s.gitMergeLock);
  const setActiveView = useUiStore((s) => s.setActiveView);
  const gitAvailable = useGitAvailable();
  const projectId = currentProject?.meta.id ?? null;
  const generation = projectGeneration();

  const env = useMemo<PanelEnvironment>(
    () => ({
      store: {
        getState: () => useProjectStore.getState(),
        getProjectWriterIdentity: () => useProjectStore.getState().getProjectWriterIdentity(),
        setGitMergeLock: (f, p, o) => useProjectStore.getState().setGitMergeLock(f, p, o),
        clearGitMergeLock: (f, o) => useProjectStore.getState().clearGitMergeLock(f, o),
        waitForProjectWriters: (f) => useProjectStore.getState().waitForProjectWriters(f),
        flushPendingSave: (o) => useProjectStore.getState().flushPendingSave(o),
        reloadCurrentProject: () => useProjectStore.getState().reloadCurrentProject(),
      },
      t: t as PanelEnvironment['t'],
      language: i18n.language ?? 'en',
      gitAvailable,
      shown: { path: projectPath, id: projectId, generation },
      setActiveView: (view) => setActiveView(view),
      confirm: (message) => globalThis.confirm?.(message) ?? false,
    }),
    [projectPath, projectId, generation, gitAvailable, t, i18n.language, setActiveView],
  );

  const controllerRef = useRef<CloudPanelController | null>(null);
  if (!controllerRef.current) controllerRef.current = new CloudPanelController(env);
  const controller = controllerRef.current;
  const [wizardStep, setWizardStep] = useState<WizardStep>('intro');
  useEffect(() => {
    setWizardStep('intro');
    controller.reset(env);
    return () => controller.unmount();
  }, [controller, env]);
  const state = useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);

  if (!gitAvailable) {
    return (
      <section className="qm-cloud qm-cloud-empty" data-cloud-panel="unavailable">
        <CloudOff size={28} aria-hidden="true" />
        <p>{t('git.unavailable')}</p>
      </section>
    );
  }
  if (!projectPath) {
    return (
      <section className="qm-cloud qm-cloud-empty" data-cloud-panel="noPath">
        <CloudOff size={28} aria-hidden="true" />
        <p>{t('git.noProjectPath')}</p>
      </section>
    );
  }

  const { status, busy } = state;
  const projectLock = lock && lock.projectPath === projectPath ? lock : null;
  const flows = mergeSlots.draftFlows?.(controller) ?? {};
  const draftDisabled = busy || !!projectLock || !!status?.mergeInProgress || state.mergeState !== 'idle';
  const onDraft = isDraftBranch(status?.branch);

  const main = (): ReactNode => {
    if (state.published) {
      return <PublishWizard busy={busy} published step={wizardStep} setStep={setWizardStep} onPublish={controller.publishProject} onContinue={controller.continueToDrafts} />;
    }
    if (state.loading) return <p className="qm-cloud-hint" data-cloud-loading>{t('git.publish.loading')}</p>;
    if (!status) return <p className="qm-cloud-hint">{t('git.errors.statusFailed')}</p>;
    if (!status.isRepo) {
      return <PublishWizard busy={busy} published={false} step={wizardStep} setStep={setWizardStep} onPublish={controller.publishProject} onContinue={controller.continueToDrafts} />;
    }
    return (
      <>
        {status.privateNotesTracked ? (
          <InlineWarning>
            <span data-cloud-private-notes-tracked>{t('git.privateNotesTracked')}</span>
          </InlineWarning>
        ) : null}
        {linkPart(status)}
        {updateArea()}
        {status.remoteUrl ? (
          <DraftCard
            key={`${projectPath}\n${status.branch ?? ''}`}
            status={status}
            record={state.draftRecord}
            reviewOpened={state.reviewOpened}
            reviewManual={state.reviewManual}
            closeWarning={state.closeWarning}
            disabled={draftDisabled}
            onCreate={(name) => void controller.createDraft(name)}
            onRename={controller.renameDraft}
            onSave={() => void controller.saveDraft()}
            flows={flows}
          />
        ) : null}
        <TechnicalDetails
          open={state.detailsOpen}
          onToggle={controller.toggleDetails}
          errorMessage={state.errorMessage}
          errorDetails={state.errorDetails}
          status={status}
          project={currentProject}
          headProject={state.headProject}
        />
      </>
    );
  };

  const linkPart = (status: NonNullable<typeof state.status>): ReactNode => {
    if (!status.remoteUrl) {
      if (onDraft) return <InlineWarning>{t('git.draft.connectionMissingLocked')}</InlineWarning>;
      if (!status.projectRelativePath && status.branch === 'main' && !status.upstream) {
        return <PublishWizard busy={busy} published={false} step={wizardStep} setStep={setWizardStep} onPublish={controller.publishProject} onContinue={controller.continueToDrafts} />;
      }
      return (
        <section className="qm-cloud-card" data-cloud-linkbox>
          <h3 className="qm-cloud-card-title">{t('git.connection.title')}</h3>
          <p>{t('git.connection.body')}</p>
          <RemoteLinkForm busy={busy} initialLink={null} submitLabel={t('git.setup.step2.connect')} onSubmit={(url) => void controller.connectRemote(url)} />
        </section>
      );
    }
    const sync: string[] = [];
    if (status.ahead > 0) sync.push(t('git.syncStatus.ahead', { count: status.ahead }));
    if (status.behind > 0) sync.push(t('git.syncStatus.behind', { count: status.behind }));
    return (
      <>
        <div className="qm-cloud-connected" data-cloud-connected>
          <Link2 size={16} aria-hidden="true" />
          <span>{t('git.connected')}</span>
          <code className="qm-cloud-remote" title={status.remoteUrl}>
            {status.remoteUrl}
          </code>
          {sync.length > 0 ? <span className="qm-cloud-sync">{sync.join(' · ')}</span> : null}
        </div>
        {onDraft ? (
          <InlineWarning>{t('git.draft.connectionLocked')}</InlineWarning>
        ) : (
          <ConnectionCard
            busy={busy}
            remoteUrl={status.remoteUrl}
            onChange={(url) => void controller.connectRemote(url)}
            onDisconnect={() => void controller.disconnectRemote()}
          />
        )}
      </>
    );
  };

  const updateArea = (): ReactNode => {
    if (state.mergePlan && state.mergeSession && mergeSlots.mergeScreen) return mergeSlots.mergeScreen(controller);
    const phase = projectLock?.phase;
    if (phase === 'push_failed') {
      return (
        <section className="qm-cloud-card" aria-busy={busy} data-cloud-update="push_failed">
          <h3 className="qm-cloud-card-title">{t('git.errors.MERGE_PUSH_FAILED')}</h3>
          <button type="button" className="qm-button qm-button-primary" disabled={busy || !mergeSlots.uploadAfterFailedPush} onClick={() => mergeSlots.uploadAfterFailedPush?.(controller)}>
            {t('git.saveAndUpload')}
          </button>
        </section>
      );
    }
    if (phase === 'foreign') {
      return (
        <section className="qm-cloud-card" data-cloud-update="foreign">
          <h3 className="qm-cloud-card-title">{t('git.merge.foreignTitle')}</h3>
          <p>{t('git.merge.foreignBody')}</p>
          <button type="button" className="qm-button" disabled={busy} onClick={controller.refresh}>
            {t('git.refresh')}
          </button>
        </section>
      );
    }
    if (interruptedCheckShown(phase, status?.mergeInProgress === true, state.mergeState)) {
      return (
        <section className="qm-cloud-card" aria-live="polite" data-cloud-update={phase}>
          <h3 className="qm-cloud-card-title">{t('git.merge.checkingTitle')}</h3>
          <p>{t('git.merge.checkingBody')}</p>
          {phase === 'reload_failed' ? (
            <button type="button" className="qm-button" data-cloud-retry-reload disabled={busy} onClick={() => void controller.retryReload()}>
              {t('git.refresh')}
            </button>
          ) : null}
        </section>
      );
    }
    if (state.mergeState === 'recovery' || status?.mergeInProgress) {
      return (
        <section className="qm-cloud-card" data-cloud-update="recovery">
          <h3 className="qm-cloud-card-title">{t('git.merge.recoveryTitle')}</h3>
          <p>{t('git.merge.recoveryBody')}</p>
          <div className="qm-cloud-buttons">
            <button type="button" className="qm-button qm-button-primary" disabled={busy || !mergeSlots.continueUpdate} onClick={() => mergeSlots.continueUpdate?.(controller)}>
              {t('git.merge.continue')}
            </button>
            <button type="button" className="qm-button" disabled={busy || !mergeSlots.undoUpdate} onClick={() => mergeSlots.undoUpdate?.(controller)}>
              {t('git.merge.abort')}
            </button>
          </div>
        </section>
      );
    }
    return null;
  };

  const notInstalled = state.errorMessage !== null && state.errorMessage === t('git.errors.notInstalled');
  const authFailed = state.errorMessage !== null && state.errorMessage === t('git.errors.authFailed');

  return (
    <section className="qm-cloud" data-cloud-panel="ready">
      <header className="qm-cloud-header">
        <div>
          <h2>{t('git.title')}</h2>
          <p className="qm-cloud-hint">{t('git.subtitle')}</p>
        </div>
        <button type="button" className="qm-button" data-cloud-refresh disabled={busy} onClick={controller.refresh}>
          <RefreshCw size={14} aria-hidden="true" className={busy ? 'qm-cloud-spin' : undefined} /> {t('git.refresh')}
        </button>
      </header>
      {state.errorMessage ? (
        <div className="qm-cloud-alert" role="alert" data-cloud-error>
          <p>{state.errorMessage}</p>
          {authFailed ? <p>{t('git.errors.authFailedHint')}</p> : null}
          {notInstalled ? <ExternalLinkButton address={GIT_DOWNLOAD_URL} label={t('git.installGitLink')} /> : null}
        </div>
      ) : null}
      {state.successMessage ? (
        <p className="qm-cloud-success" role="status" aria-live="polite" data-cloud-success>
          {state.successMessage}
        </p>
      ) : null}
      {state.authorRequest ? (
        <AuthorIdentityDialog
          identity={state.authorRequest.identity}
          busy={busy}
          onSave={(identity) => void controller.saveAuthorIdentity(identity)}
          onCancel={controller.cancelAuthor}
        />
      ) : null}
      <div className="qm-cloud-main">{main()}</div>
      <footer className="qm-cloud-footer" title={projectPath}>
        {projectPath}
      </footer>
    </section>
  );
}
