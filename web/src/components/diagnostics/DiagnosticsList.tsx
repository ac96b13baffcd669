/** Findings of checks, simulations and plan handling, in the writer's language. */
import { useTranslation } from 'react-i18next';
import './diagnostics.css';

export interface DiagnosticIssue {
  kind?: string;
  severity: string;
  message: string;
  params?: Record<string, unknown>;
  details?: readonly string[];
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
  const textOf = (issue: DiagnosticIssue) => {
    if (!issue.kind) return issue.message;
    const key = `diagnostics.${namespace}.${issue.kind}`;
    return i18n.exists(key) ? t(key, { ...(issue.params ?? {}) }) : issue.message;
  };
  return (
    <ul className="qm-diagnostics">
      {issues.map((issue, i) => (
        <li key={i} className={issue.severity === 'info' ? 'qm-diagnostic is-info' : 'qm-diagnostic is-warning'} data-kind={issue.kind}>
          {textOf(issue)}
          {issue.details && issue.details.length > 0 ? (
            <ul className="qm-diagnostic-details">
              {issue.details.map((detail, j) => (
                <li key={j}>{detail}</li>
              ))}
            </ul>
          ) : null}
        </li>
      ))}
    </ul>
  );
}
