/** The panel a page shows while it has nothing to list: an icon, a title, a line and an action. */
import type { ReactNode } from 'react';
import './EmptyStatePanel.css';

export interface EmptyStatePanelProps {
  icon: ReactNode;
  title: string;
  description: string;
  action?: ReactNode;
}

export function EmptyStatePanel({ icon, title, description, action }: EmptyStatePanelProps) {
  return (
    <section className="qm-empty-state">
      <span className="qm-empty-state-icon" aria-hidden>
        {icon}
      </span>
      <h2>{title}</h2>
      <p>{description}</p>
      {action}
    </section>
  );
}
