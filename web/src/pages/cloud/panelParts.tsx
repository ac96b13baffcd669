/** The publish wizard, the connection card, the author dialog and the technical details of the panel. */
import { useEffect, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { AlertTriangle, CheckCircle2 } from 'lucide-react';
import { Modal } from '@/components/Modal';
import type { GitAuthorIdentity, GitStatus } from '@/lib/git/commands';
import { statusEntryDisplayName } from '@/lib/git/statusLabels';
import type { Project } from '@/lib/model';
import { RemoteLinkForm } from './RemoteLinkForm';

export type WizardStep = 'intro' | 'remote' | 'success';

/**
 * The step lives with the panel: the wizard leaves the screen while the
 * status refreshes after a failed publish and must come back on its link step.
 */
export function PublishWizard({
  busy,
  published,
  step,
  setStep,
  onPublish,
  onContinue,
}: {
  busy: boolean;
  published: boolean;
  step: WizardStep;
  setStep(step: WizardStep): void;
  onPublish(url: string): Promise<boolean>;
  onContinue(): void;
}) {
  const { t } = useTranslation();
  const shown: WizardStep = published ? 'success' : step;
  if (shown === 'success') {
    return (
      <section className="qm-cloud-card" data-publish-step="success">
        <h3 className="qm-cloud-card-title">
          <CheckCircle2 size={18} aria-hidden="true" /> {t('git.publish.success.title')}
        </h3>
        <p>{t('git.publish.success.body')}</p>
        <button type="button" className="qm-button qm-button-primary" onClick={onContinue}>
          {t('git.publish.success.action')}
        </button>
      </section>
    );
  }
  if (shown === 'intro') {
    return (
      <section className="qm-cloud-card" data-publish-step="intro">
        <h3 className="qm-cloud-card-title">{t('git.publish.intro.title')}</h3>
        <p>{t('git.publish.intro.body')}</p>
        <button type="button" className="qm-button qm-button-primary" disabled={busy} onClick={() => setStep('remote')}>
          {t('git.publish.intro.action')}
        </button>
      </section>
    );
  }
  return (
    <section className="qm-cloud-card" data-publish-step="remote">
      <h3 className="qm-cloud-card-title">{t('git.publish.remote.title')}</h3>
      <p>{t('git.publish.remote.body')}</p>
      <div className="qm-cloud-warning" role="note">
        <strong>{t('git.publish.remote.warningTitle')}</strong>
        <p>{t('git.publish.remote.warningBody')}</p>
      </div>
      <RemoteLinkForm
        busy={busy}
        initialLink={null}
        submitLabel={t('git.publish.remote.action')}
        onSubmit={(url) => {
          void onPublish(url).then((ok) => {
            if (ok) setStep('success');
          });
        }}
      />
      <p className="qm-cloud-hint">{t('git.publish.remote.leadHint')}</p>
    </section>
  );
}

export function ConnectionCard({
  busy,
  remoteUrl,
  onChange,
  onDisconnect,
}: {
  busy: boolean;
  remoteUrl: string;
  onChange(url: string): void;
  onDisconnect(): void;
}) {
  const { t } = useTranslation();
  return (
    <section className="qm-cloud-card" data-cloud-connection>
      <h3 className="qm-cloud-card-title">{t('git.connection.title')}</h3>
      <p>{t('git.connection.body')}</p>
      <RemoteLinkForm busy={busy} initialLink={remoteUrl} submitLabel={t('git.connection.changeUrl')} onSubmit={onChange} />
      <button type="button" className="qm-button qm-cloud-danger" data-cloud-disconnect disabled={busy} onClick={onDisconnect}>
        {t('git.connection.disconnect')}
      </button>
    </section>
  );
}

export function AuthorIdentityDialog({
  identity,
  busy,
  onSave,
  onCancel,
}: {
  identity: GitAuthorIdentity;
  busy: boolean;
  onSave(identity: { name: string; email: string }): void;
  onCancel(): void;
}) {
  const { t } = useTranslation();
  const [name, setName] = useState(identity.name ?? '');
  const [email, setEmail] = useState(identity.email ?? '');
  const [attempted, setAttempted] = useState(false);
  useEffect(() => {
    setName(identity.name ?? '');
    setEmail(identity.email ?? '');
    setAttempted(false);
  }, [identity]);
  const filled = name.trim() !== '' && email.trim() !== '';
  // the hint waits for a first attempt: a field left, or Enter pressed
  const attempt = () => setAttempted(true);
  const save = () => {
    attempt();
    if (filled && !busy) onSave({ name: name.trim(), email: email.trim() });
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      save();
    }
  };
  return (
    <Modal
      title={t('git.author.title')}
      onClose={onCancel}
      footer={
        <>
          <button type="button" className="qm-button" disabled={busy} onClick={onCancel}>
            {t('git.author.cancel')}
          </button>
          <button
            type="button"
            className="qm-button qm-button-primary"
            data-author-save
            disabled={!filled || busy}
            onClick={save}
          >
            {t('git.author.save')}
          </button>
        </>
      }
    >
      <div className="qm-cloud-author" data-author-dialog>
        <p>{t('git.author.body')}</p>
        <label className="qm-cloud-field">
          <span className="qm-cloud-label">{t('git.author.name')}</span>
          <input className="qm-cloud-input" name="authorName" autoFocus value={name} onChange={(e) => setName(e.target.value)} onBlur={attempt} onKeyDown={onKeyDown} />
        </label>
        <label className="qm-cloud-field">
          <span className="qm-cloud-label">{t('git.author.email')}</span>
          <input
            className="qm-cloud-input"
            name="authorEmail"
            type="email"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            onBlur={attempt}
            onKeyDown={onKeyDown}
          />
        </label>
        {attempted && !filled ? (
          <p className="qm-cloud-field-error" role="alert">
            {t('git.author.required')}
          </p>
        ) : null}
      </div>
    </Modal>
  );
}

const STATUS_KIND: Record<string, string> = {
  modified: 'modified',
  added: 'added',
  untracked: 'added',
  deleted: 'deleted',
  renamed: 'renamed',
};

export function TechnicalDetails({
  open,
  onToggle,
  errorMessage,
  errorDetails,
  status,
  project,
  headProject,
}: {
  open: boolean;
  onToggle(): void;
  errorMessage: string | null;
  errorDetails: string | null;
  status: GitStatus;
  project: Project | null;
  headProject: Project | null;
}) {
  const { t } = useTranslation();
  const entries = status.entries ?? [];
  return (
    <section className="qm-cloud-details">
      <button type="button" className="qm-cloud-toggle" aria-expanded={open} onClick={onToggle}>
        {t('git.showDetails')}
      </button>
      {open ? (
        <div className="qm-cloud-details-body" data-cloud-details>
          {errorMessage && errorDetails ? (
            <div className="qm-cloud-errordetails">
              <span>{t('git.errorDetails')}</span>
              <pre>{errorDetails}</pre>
            </div>
          ) : null}
          <p>{t('git.changes', { count: entries.length })}</p>
          {entries.length === 0 ? (
            <p className="qm-cloud-hint">{t('git.clean')}</p>
          ) : (
            <ul className="qm-cloud-entries">
              {entries.map((entry) => {
                const label = statusEntryDisplayName(entry.path, entry.status === 'deleted' ? headProject : project, t);
                const tip = label ? `${entry.path} (${label})` : entry.path;
                return (
                  <li key={`${entry.status}:${entry.path}`} title={tip} data-entry-status={entry.status}>
                    <span className={`qm-cloud-status qm-cloud-status-${STATUS_KIND[entry.status] ?? 'changed'}`}>
                      {t(`git.status.${entry.status}`, { defaultValue: entry.status })}
                    </span>{' '}
                    <span className="qm-cloud-path">{entry.path}</span>
                    {label ? <span className="qm-cloud-filelabel"> ({label})</span> : null}
                  </li>
                );
              })}
            </ul>
          )}
          <p>
            {t('git.branchLabel', { branch: status.branch ?? '' })}
            {status.upstream ? ` · ${status.upstream}` : ''}
          </p>
        </div>
      ) : null}
    </section>
  );
}

export function InlineWarning({ children }: { children: React.ReactNode }) {
  return (
    <div className="qm-cloud-warning" role="note">
      <AlertTriangle size={16} aria-hidden="true" /> {children}
    </div>
  );
}

/**
 * Whether the panel says an interrupted update is being checked: only while
 * the lock is checking a merge the repository is actually in (every git
 * command holds the same lock briefly), and while a failed reload keeps it.
 */
export function interruptedCheckShown(phase: string | undefined, mergeInProgress: boolean, mergeState: string): boolean {
  if (phase === 'reload_failed') return true;
  return phase === 'checking' && (mergeInProgress || mergeState === 'recovery');
}
