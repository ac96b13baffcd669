/** Findings of checks, simulations and plan handling, in the writer's language. */
import { useTranslation } from 'react-i18next';
import './diagnostics.css';

export interface DiagnosticIssue {
  kind?: string;
  severity: string;
  message: string;
  params?: Record<string, unknown>;
  details?: readonly string[];
  /** The cards the details name; shown by label and kind name in the writer's language. */
  cards?: readonly { label: string; kind: string }[];
}

export type DiagnosticsNamespace = 'structure' | 'simulation' | 'warnings';

export function DiagnosticsList({
  issues,
  emptyText,
  namespace,
}: {
  issues: readonly DiagnosticIssue[];
  emptyText: string;
  namespace: DiagnosticsNamespace;
}) {
  const { t, i18n } = useTranslation();
  if (issues.length === 0) return <p className="qm-diagnostics-empty">{emptyText}</p>;
  const kindName = (kind: unknown) => (typeof kind === 'string' && kind !== '' && i18n.exists(`flow.kinds.${kind}`) ? t(`flow.kinds.${kind}`) : kind);
  const cardName = (label: unknown) => (label === '' ? t('flow.findings.untitled') : label);
  // Cards are named by their label and their kind's name, never by their id or kind code.
  const shownParams = (issue: DiagnosticIssue) => {
    const params = issue.params ?? {};
    const shown: Record<string, unknown> = { ...params };
    if ('kind' in params) shown.kind = kindName(params.kind);
    if (namespace === 'structure' && typeof params.label === 'string' && 'title' in params) {
      const label = cardName(params.label);
      shown.title = issue.kind === 'heuristic_entry_card' ? t('flow.findings.card', { label, kind: shown.kind }) : t('flow.findings.title', { label });
    }
    if (namespace === 'structure' && typeof params.choice === 'string') shown.choiceLabel = cardName(params.choice);
    return shown;
  };
  const textOf = (issue: DiagnosticIssue) => {
    if (!issue.kind) return issue.message;
    const key = `diagnostics.${namespace}.${issue.kind}`;
    return i18n.exists(key) ? t(key, shownParams(issue)) : issue.message;
  };
  const detailsOf = (issue: DiagnosticIssue): readonly string[] | undefined =>
    issue.cards && issue.cards.length > 0
      ? issue.cards.map((card) => t('flow.findings.card', { label: cardName(card.label), kind: kindName(card.kind) }))
      : issue.details;
  return (
    <ul className="qm-diagnostics">
      {issues.map((issue, i) => (
        <li key={i} className={issue.severity === 'info' ? 'qm-diagnostic is-info' : 'qm-diagnostic is-warning'} data-kind={issue.kind}>
          {textOf(issue)}
          {(detailsOf(issue)?.length ?? 0) > 0 ? (
            <ul className="qm-diagnostic-details">
              {detailsOf(issue)!.map((detail, j) => (
                <li key={j}>{detail}</li>
              ))}
            </ul>
          ) : null}
        </li>
      ))}
    </ul>
  );
}
