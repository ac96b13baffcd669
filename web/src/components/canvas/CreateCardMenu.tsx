/** The kinds of card a connection released on empty canvas can create; choosing one makes the card and its connection. */
import { useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import type { FlowNodeKind } from '@/lib/model/types';
import { kindVisual } from '@/components/cards/cardShared';
import { useCloseOnOutsidePress, useMenuPlace } from './canvasMenus';
import './structure.css';

export interface CreateCardRequest {
  /** Screen point of the menu. */
  x: number;
  y: number;
  fromNodeId: string;
  fromHandleType: 'source' | 'target';
  /** The start card's handle, already resolved. */
  fromHandleId: string;
  /** Canvas point the new card is centred on. */
  flowPos: { x: number; y: number };
  /** The connection the new card is inserted into. */
  splitEdgeId?: string;
}

export function CreateCardMenu({
  request,
  kinds,
  onChoose,
  onClose,
  renderHelp,
}: {
  request: CreateCardRequest;
  kinds: readonly FlowNodeKind[];
  onChoose(kind: FlowNodeKind): void;
  onClose(): void;
  /** The help button of each kind ("menu" variant); the card editors supply it. */
  renderHelp?: (kind: FlowNodeKind) => ReactNode;
}) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDivElement>(null);
  useCloseOnOutsidePress(ref, onClose);
  const place = useMenuPlace(ref, request.x, request.y);
  return createPortal(
    <div ref={ref} className="flow-menu flow-create-menu" role="menu" data-testid="create-card-menu" style={{ left: place.left, top: place.top, zIndex: 950 }}>
      <div className="flow-menu-heading">{t('flow.createNode')}</div>
      {kinds.map((kind) => {
        const v = kindVisual(kind);
        const Icon = v.icon;
        return (
          <div key={kind} className="flow-menu-row">
            <button type="button" role="menuitem" className="flow-menu-item" data-kind={kind} onClick={() => onChoose(kind)}>
              <Icon size={14} style={{ color: v.dot }} />
              {t(`flow.kinds.${kind}`)}
            </button>
            {renderHelp ? renderHelp(kind) : null}
          </div>
        );
      })}
    </div>,
    document.body,
  );
}
