/** A large action button of the start page; its description shows as a tooltip above it. */
import type { ReactNode } from 'react';
import { HoverTooltip } from '@/components/HoverTooltip';

export interface LauncherActionCardProps {
  icon: ReactNode;
  title: string;
  description: string;
  onPress: () => void;
  action: string;
}

export function LauncherActionCard({ icon, title, description, onPress, action }: LauncherActionCardProps) {
  return (
    <HoverTooltip content={description} side="top" className="qm-launcher-card-anchor">
      <button type="button" className="qm-launcher-card" data-launcher-action={action} onClick={onPress}>
        <span className="qm-launcher-card-icon" aria-hidden="true">
          {icon}
        </span>
        <span className="qm-launcher-card-title">{title}</span>
      </button>
    </HoverTooltip>
  );
}
