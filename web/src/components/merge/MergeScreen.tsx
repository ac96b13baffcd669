/**
 * The update's decisions: one card per open conflict and per whole-file
 * conflict, and Apply once nothing remains. The screen holds no merge logic;
 * every pick goes back to the panel, which returns the next plan. What the
 * writer typed, the invalid mark and the picked replacement are kept per
 * conflict id, so a conflict that returns after a decision finds them again.
 */
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  addedCardsSummary,
  conflictLocation,
  conflictSides,
  customStartValue,
  deletedSide,
  isStructuredConflict,
  recordCaption,
  textChange,
  readCustomValue,
  renderMergeValue,
  replacementCandidates,
  readStructuredValue,
  type MergeChoice,
  type MergeConflict,
  type MergePlan,
} from '@/lib/merge';
import type { GitMergeConflictFile } from '@/lib/git/commands';
import { StructuredValueEditor } from './StructuredValueEditor';
import './merge.css';

export interface MergeScreenProps {
  plan: MergePlan;
  blobConflicts: GitMergeConflictFile[];
  blobResolutions: Readonly<Record<string, 'main' | 'draft'>>;
  busy: boolean;
  onResolve(conflictId: string, choice: MergeChoice): void;
  onResolveBlob(relativePath: string, side: 'main' | 'draft'): void;
  onApply(): void;
  onCancel(): void;
}

interface ConflictDraft {
  /** The JSON box's text, or null while untouched. */
  text: string | null;
  /** The structured editor's value, or null while untouched. */
  edited: { value: unknown } | null;
  invalid: boolean;
  replacement: string | null;
}

const EMPTY: ConflictDraft = { text: null, edited: null, invalid: false, replacement: null };

type Tr = (key: string, options?: Record<string, unknown>) => string;

export function MergeScreen({ plan, blobConflicts, blobResolutions, busy, onResolve, onResolveBlob, onApply, onCancel }: MergeScreenProps) {
  const { t } = useTranslation();
  const tr = t as unknown as Tr;
  const drafts = useRef(new Map<string, ConflictDraft>());
  const [, redraw] = useState(0);
  const draftOf = (id: string) => drafts.current.get(id) ?? EMPTY;
  const patch = (id: string, change: Partial<ConflictDraft>) => {
    drafts.current.set(id, { ...draftOf(id), ...change });
    redraw((n) => n + 1);
  };

  const unpicked = blobConflicts.filter((b) => !Object.prototype.hasOwnProperty.call(blobResolutions, b.relativePath)).length;
  const remaining = plan.conflicts.length + unpicked;

  return (
    <section className="qm-cloud-card qm-merge" aria-busy={busy} data-merge-screen>
      <h3 className="qm-cloud-card-title">{t('git.merge.title')}</h3>
      <p className="qm-cloud-hint" data-merge-summary>
        {t('git.merge.summary', {
          auto: t('git.merge.mergedCount', { count: plan.autoMergedCount }),
          remaining: t('git.merge.remainingCount', { count: remaining }),
        })}
      </p>
      {addedCardsSummary(plan, tr).map((line) => (
        <p className="qm-cloud-hint" key={line} data-merge-added>
          {line}
        </p>
      ))}
      {plan.conflicts.map((conflict) => (
        <ConflictCard key={conflict.id} plan={plan} conflict={conflict} busy={busy} draft={draftOf(conflict.id)} patch={(c) => patch(conflict.id, c)} onResolve={onResolve} tr={tr} />
      ))}
      {blobConflicts.map((blob) => {
        const picked = blobResolutions[blob.relativePath];
        const name = blob.relativePath.split('/').pop() ?? blob.relativePath;
        return (
          <article className="qm-merge-conflict" key={blob.relativePath} data-merge-blob={blob.relativePath}>
            <h4 className="qm-merge-location">{name}</h4>
            <p>{t('git.merge.blobConflict')}</p>
            <div className="qm-cloud-buttons">
              {(['main', 'draft'] as const).map((side) => (
                <button
                  key={side}
                  type="button"
                  className={`qm-button${picked === side ? ' qm-button-primary' : ''}`}
                  aria-pressed={picked === side}
                  disabled={busy}
                  onClick={() => onResolveBlob(blob.relativePath, side)}
                >
                  {t(`git.merge.side.${side}`)}
                </button>
              ))}
            </div>
          </article>
        );
      })}
      <footer className="qm-cloud-buttons qm-merge-footer">
        <button type="button" className="qm-button qm-button-primary" data-merge-apply disabled={busy || remaining > 0} onClick={onApply}>
          {busy ? t('git.merge.applying') : t('git.merge.apply')}
        </button>
        <button type="button" className="qm-button" data-merge-cancel disabled={busy} onClick={onCancel}>
          {t('git.merge.cancel')}
        </button>
      </footer>
    </section>
  );
}

interface ConflictCardProps {
  plan: MergePlan;
  conflict: MergeConflict;
  busy: boolean;
  draft: ConflictDraft;
  patch(change: Partial<ConflictDraft>): void;
  onResolve(conflictId: string, choice: MergeChoice): void;
  tr: Tr;
}

function ConflictCard({ plan, conflict, busy, draft, patch, onResolve, tr }: ConflictCardProps) {
  const sides = conflictSides(plan, conflict);
  const deleted = deletedSide(conflict);
  const messageKey = deleted === 'main' ? 'deletedByMain' : deleted === 'draft' ? 'deletedByDraft' : conflict.kind;
  const message = tr(`git.merge.conflict.${messageKey}`, {
    owner: conflict.ownerLabel || conflict.ownerId,
    target: conflict.targetLabel || conflict.targetId,
    deletedSide: sides ? tr(`git.merge.side.${sides.deletedSide}`) : '',
    addedSide: sides ? tr(`git.merge.side.${sides.addedSide}`) : '',
    defaultValue: tr('git.merge.conflict.integrity'),
  });
  const showsValues = conflict.kind === 'field' || conflict.kind === 'integrity' || conflict.kind === 'order' || conflict.kind === 'move';
  const buttons = conflict.choices.filter((c) => c !== 'custom' && c !== 'replaceReference');
  return (
    <article className="qm-merge-conflict" data-merge-conflict={conflict.id}>
      <h4 className="qm-merge-location" data-merge-location>
        {conflictLocation(plan, conflict, tr)}
      </h4>
      <p>{message}</p>
      {showsValues ? (
        <div className="qm-merge-columns">
          {(['base', 'main', 'draft'] as const).map((side) => (
            <div className="qm-merge-column" key={side} data-merge-side={side}>
              <span className="qm-cloud-label">{tr(`git.merge.side.${side}`)}</span>
              <SideValue plan={plan} conflict={conflict} side={side} tr={tr} />
            </div>
          ))}
        </div>
      ) : null}
      <div className="qm-cloud-buttons">
        {buttons.map((choice) => (
          <button key={choice} type="button" className="qm-button" data-merge-choice={choice} disabled={busy} onClick={() => onResolve(conflict.id, { type: choice })}>
            {tr(`git.merge.choice.${choice === deleted ? (choice === 'main' ? 'deleteAsMain' : 'deleteAsDraft') : choice}`)}
          </button>
        ))}
      </div>
      {conflict.choices.includes('replaceReference') ? <Replacement plan={plan} conflict={conflict} busy={busy} draft={draft} patch={patch} onResolve={onResolve} tr={tr} /> : null}
      {conflict.choices.includes('custom') ? <CustomValue plan={plan} conflict={conflict} busy={busy} draft={draft} patch={patch} onResolve={onResolve} tr={tr} /> : null}
    </article>
  );
}

/** One side's value: a deletion said as such, a changed text with its changed words marked. */
function SideValue({ plan, conflict, side, tr }: { plan: MergePlan; conflict: MergeConflict; side: 'base' | 'main' | 'draft'; tr: Tr }) {
  if (side !== 'base' && deletedSide(conflict) === side) {
    return (
      <p className="qm-merge-value qm-merge-deleted" data-merge-deleted>
        {tr(`git.merge.deletedIn.${side}`)}
      </p>
    );
  }
  const parts = side === 'base' ? null : textChange(plan, conflict, side);
  if (parts) {
    return (
      <pre className="qm-merge-value" data-merge-diff>
        {parts.map((part, index) =>
          part.kind === 'same' ? (
            <span key={index}>{part.text}</span>
          ) : part.kind === 'added' ? (
            <ins key={index} className="qm-merge-added">
              {part.text}
            </ins>
          ) : (
            <del key={index} className="qm-merge-removed">
              {part.text}
            </del>
          ),
        )}
      </pre>
    );
  }
  return <pre className="qm-merge-value">{renderMergeValue(plan, conflict[`${side}Value`], conflict, tr)}</pre>;
}

function Replacement({ plan, conflict, busy, draft, patch, onResolve, tr }: ConflictCardProps) {
  const candidates = replacementCandidates(plan, conflict);
  const picked = draft.replacement !== null && candidates.some((c) => c.id === draft.replacement) ? draft.replacement : (candidates[0]?.id ?? '');
  return (
    <div className="qm-merge-replacement">
      <label className="qm-merge-field">
        <span className="qm-cloud-label">{tr('git.merge.replacementLabel')}</span>
        <select className="qm-cloud-input" data-merge-replacement disabled={busy || candidates.length === 0} value={picked} onChange={(e) => patch({ replacement: e.target.value })}>
          {candidates.length === 0 ? <option value="">{tr('git.merge.noReplacement')}</option> : null}
          {candidates.map((c) => (
            <option key={c.id} value={c.id}>
              {c.label}
            </option>
          ))}
        </select>
      </label>
      <button
        type="button"
        className="qm-button"
        data-merge-choice="replaceReference"
        disabled={busy || picked === ''}
        onClick={() => onResolve(conflict.id, { type: 'replaceReference', entityId: picked })}
      >
        {tr('git.merge.choice.replaceReference')}
      </button>
    </div>
  );
}

function CustomValue({ plan, conflict, busy, draft, patch, onResolve, tr }: ConflictCardProps) {
  const start = customStartValue(conflict);
  const structured = isStructuredConflict(conflict);
  const use = () => {
    const read = structured ? readStructuredValue(start, draft.edited) : readCustomValue(start, draft.text, false);
    if (!read.ok) {
      patch({ invalid: true });
      return;
    }
    patch({ invalid: false });
    onResolve(conflict.id, { type: 'custom', value: read.value });
  };
  let editor;
  if (structured) {
    const root = draft.edited ? draft.edited.value : start;
    const fieldKey = conflict.path[conflict.path.length - 1] ?? 'value';
    editor = (
      <div className="qm-merge-editor" data-merge-editor>
        <StructuredValueEditor
          plan={plan}
          root={root}
          path={[]}
          fieldKey={fieldKey}
          caption={recordCaption(plan, conflict)}
          busy={busy}
          onChange={(next) => patch({ edited: { value: next } })}
        />
      </div>
    );
  } else {
    editor = (
      <label className="qm-merge-field">
        <span className="qm-cloud-label">{tr('git.merge.customValue')}</span>
        <textarea
          className="qm-cloud-input qm-merge-json"
          data-merge-custom
          rows={4}
          disabled={busy}
          value={draft.text ?? JSON.stringify(start, null, 2)}
          onChange={(e) => patch({ text: e.target.value })}
        />
      </label>
    );
  }
  return (
    <div className="qm-merge-custom">
      {editor}
      <button type="button" className="qm-button" data-merge-choice="custom" disabled={busy} onClick={use}>
        {tr('git.merge.choice.custom')}
      </button>
      {draft.invalid ? (
        <p className="qm-cloud-alert" role="alert" data-merge-invalid>
          {tr('git.merge.invalidCustom')}
        </p>
      ) : null}
    </div>
  );
}
