/**
 * The Draft card: start a Draft, or the current Draft with its name, the
 * save/update/review buttons, the close warning and its technical details.
 * Update, submission and close are handed in by the merge flows; without a
 * handler their buttons stay disabled.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { draftActions, draftNameFromBranch, isDraftBranch, type DraftRecord } from '@/lib/git/drafts';
import type { GitStatus } from '@/lib/git/commands';

export interface DraftFlowHandlers {
  update?(): void;
  submit?(): void;
  confirmSubmission?(): void;
  close?(allowDiscard: boolean): void;
  cancelCloseWarning?(): void;
}

export interface DraftCardProps {
  status: GitStatus;
  record: DraftRecord | null;
  reviewOpened: boolean;
  /** the review is created on the host's website (no review page to open) */
  reviewManual?: boolean;
  closeWarning: string[] | null;
  disabled: boolean;
  onCreate(name: string): void;
  onRename(name: string): void;
  onSave(): void;
  flows: DraftFlowHandlers;
}

export function DraftCard({ status, record, reviewOpened, reviewManual = false, closeWarning, disabled, onCreate, onRename, onSave, flows }: DraftCardProps) {
  const { t } = useTranslation();
  const [newName, setNewName] = useState('');
  const [renaming, setRenaming] = useState<string | null>(null);
  const actions = draftActions(status, record, reviewOpened);
  const branch = status.branch;

  if (!isDraftBranch(branch)) {
    if (!actions.includes('newDraft')) return null;
    const create = () => {
      if (!disabled) onCreate(newName.trim());
    };
    return (
      <section className="qm-cloud-card" data-draft-card="create">
        <h3 className="qm-cloud-card-title">{t('git.draft.createPrompt')}</h3>
        <label className="qm-cloud-field">
          <span className="qm-cloud-label">{t('git.draft.nameLabel')}</span>
          <input
            className="qm-cloud-input"
            name="draftName"
            value={newName}
            placeholder={t('git.draft.namePlaceholder')}
            disabled={disabled}
            onChange={(e) => setNewName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                create();
              }
            }}
          />
        </label>
        <button type="button" className="qm-button qm-button-primary" data-draft-action="newDraft" disabled={disabled} onClick={create}>
          {t('git.draft.createAction')}
        </button>
      </section>
    );
  }

  const submitted = record?.phase === 'submitted';
  const name = record?.displayName ?? draftNameFromBranch(branch);
  const saveRename = () => {
    const trimmed = (renaming ?? '').trim();
    if (!trimmed) return;
    onRename(trimmed);
    setRenaming(null);
  };
  const third = actions.includes('close') ? 'close' : actions.includes('reopenReview') ? 'reopenReview' : 'submit';
  const thirdHandler = third === 'close' ? () => flows.close?.(false) : flows.submit;

  return (
    <section className="qm-cloud-card" data-draft-card="active" aria-disabled={disabled}>
      <div className="qm-cloud-draft-head">
        {renaming === null ? (
          <>
            <h3 className="qm-cloud-card-title" data-draft-title>
              {t(submitted ? 'git.draft.submittedTitle' : 'git.draft.activeTitle', { name })}
            </h3>
            <button type="button" className="qm-button qm-button-small" data-draft-action="rename" disabled={disabled} onClick={() => setRenaming(name)}>
              {t('git.draft.rename')}
            </button>
          </>
        ) : (
          <div className="qm-cloud-rename">
            <input
              className="qm-cloud-input"
              name="draftRename"
              autoFocus
              value={renaming}
              onChange={(e) => setRenaming(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  saveRename();
                } else if (e.key === 'Escape') {
                  e.preventDefault();
                  setRenaming(null);
                }
              }}
            />
            <button type="button" className="qm-button qm-button-primary" data-draft-action="renameSave" disabled={renaming.trim() === ''} onClick={saveRename}>
              {t('git.draft.renameSave')}
            </button>
            <button type="button" className="qm-button" onClick={() => setRenaming(null)}>
              {t('git.draft.cancelClose')}
            </button>
          </div>
        )}
      </div>
      <p className="qm-cloud-hint">{t(submitted ? 'git.draft.submittedHint' : 'git.draft.activeHint')}</p>
      <div className="qm-cloud-buttons">
        <button type="button" className="qm-button qm-button-primary" data-draft-action="save" disabled={disabled} onClick={onSave}>
          {t('git.draft.save')}
        </button>
        <button type="button" className="qm-button" data-draft-action="update" disabled={disabled || !flows.update} onClick={() => flows.update?.()}>
          {t('git.draft.update')}
        </button>
        <button type="button" className="qm-button" data-draft-action={third} disabled={disabled || !thirdHandler} onClick={() => thirdHandler?.()}>
          {t(third === 'reopenReview' && reviewManual ? 'git.draft.reviewManualAgain' : `git.draft.${third}`)}
        </button>
      </div>
      <p className="qm-cloud-hint">{t('git.draft.updateHint')}</p>
      {submitted ? (
        closeWarning ? (
          <div className="qm-cloud-alert" role="alert" data-close-warning>
            <strong>{t('git.draft.closeWarningTitle')}</strong>
            <p>{t('git.draft.closeWarningBody')}</p>
            {closeWarning.length > 0 ? (
              <p>
                {t('git.draft.closeMissing', {
                  domains: closeWarning.map((d) => t(`git.draft.closeDomains.${d}`, { defaultValue: d })).join(', '),
                })}
              </p>
            ) : null}
            <div className="qm-cloud-buttons">
              <button type="button" className="qm-button qm-cloud-danger" disabled={disabled || !flows.close} onClick={() => flows.close?.(true)}>
                {t('git.draft.deleteAndDiscard')}
              </button>
              <button type="button" className="qm-button" disabled={disabled} onClick={() => flows.cancelCloseWarning?.()}>
                {t('git.draft.cancelClose')}
              </button>
            </div>
          </div>
        ) : (
          <p className="qm-cloud-hint">{t('git.draft.closeReady')}</p>
        )
      ) : reviewOpened ? (
        <div className="qm-cloud-review">
          <p className="qm-cloud-hint" data-review-hint>
            {reviewManual ? t('git.draft.reviewManualHint', { branch, to: status.baseBranch ?? '' }) : t('git.draft.reviewOpenedHint')}
          </p>
          <button
            type="button"
            className="qm-button"
            data-draft-action="confirmSubmission"
            disabled={disabled || !flows.confirmSubmission}
            onClick={() => flows.confirmSubmission?.()}
          >
            {t('git.draft.confirmSubmission')}
          </button>
        </div>
      ) : null}
      <details className="qm-cloud-more">
        <summary>{t('git.draft.technicalDetails')}</summary>
        <dl className="qm-cloud-dl">
          <dt>{t('git.draft.branchLabel')}</dt>
          <dd data-draft-branch>{branch}</dd>
          <dt>{t('git.draft.baseLabel')}</dt>
          <dd>{status.baseBranch ?? '—'}</dd>
        </dl>
      </details>
    </section>
  );
}
