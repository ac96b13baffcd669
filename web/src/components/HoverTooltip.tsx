/** A floating hint shown while the pointer is over the wrapped element. */
import { useState, type ReactNode } from 'react';
import './HoverTooltip.css';

export interface HoverTooltipProps {
  content: ReactNode;
  side?: 'top' | 'bottom';
  className?: string;
  children: ReactNode;
}

export function HoverTooltip({ content, side = 'bottom', className, children }: HoverTooltipProps) {
  const [shown, setShown] = useState(false);
  if (content === null || content === undefined || content === '' || content === false) return <>{children}</>;
  return (
    <span
      className={`qm-hover-tooltip-anchor${className ? ` ${className}` : ''}`}
      onPointerEnter={() => setShown(true)}
      onPointerLeave={() => setShown(false)}
    >
      {children}
      <span role="tooltip" className={`qm-hover-tooltip qm-hover-tooltip-${side}${shown ? ' is-shown' : ''}`}>
        {content}
      </span>
    </span>
  );
}
