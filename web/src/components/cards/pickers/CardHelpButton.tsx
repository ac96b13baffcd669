/** A kind's help: a small button whose hover popover names the kind and says what it is for. */
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { HelpCircle } from 'lucide-react';
import { HoverDelay, helpPopoverPlace } from '@/lib/flow/pickers';
import type { FlowNodeKind } from '@/lib/model/types';
import { askAiAboutCard } from './cardHelpQuery';

export interface CardHelpButtonProps {
  kind: FlowNodeKind;
  /** The card the button sits on; absent in the palette and the add-card menu. */
  nodeId?: string;
  variant?: 'card' | 'toolbar' | 'menu';
  className?: string;
}

export function CardHelpButton({ kind, nodeId, variant = 'card', className }: CardHelpButtonProps) {
  const { t } = useTranslation();
  const buttonRef = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);
  const delay = useMemo(() => new HoverDelay(setOpen), []);
  useEffect(() => () => delay.cancel(), [delay]);

  useLayoutEffect(() => {
    if (!open || !buttonRef.current) return;
    setPlace(helpPopoverPlace(buttonRef.current.getBoundingClientRect(), window.innerWidth));
  }, [open]);

  useEffect(() => {
    if (!open) return undefined;
    const close = () => {
      delay.cancel();
      setOpen(false);
    };
    window.addEventListener('scroll', close, true);
    window.addEventListener('resize', close);
    window.addEventListener('blur', close);
    return () => {
      window.removeEventListener('scroll', close, true);
      window.removeEventListener('resize', close);
      window.removeEventListener('blur', close);
    };
  }, [open, delay]);

  const name = t(`flow.kinds.${kind}`);
  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className={`flow-help-button flow-help-button-${variant} nodrag nopan${className ? ` ${className}` : ''}`}
        title={t('flow.help.open')}
        aria-label={t('flow.help.openFor', { kind: name })}
        onClick={(e) => {
          e.stopPropagation();
          e.preventDefault();
        }}
        onPointerDown={(e) => e.stopPropagation()}
        onDoubleClick={(e) => e.stopPropagation()}
        onMouseEnter={() => delay.schedule(true)}
        onMouseLeave={() => delay.schedule(false)}
      >
        <HelpCircle size={variant === 'card' ? 12 : 13} />
      </button>
      {open && place
        ? createPortal(
            <div
              className="flow-help-popover"
              role="tooltip"
              style={{ top: place.top, left: place.left }}
              onMouseEnter={() => delay.schedule(true)}
              onMouseLeave={() => delay.schedule(false)}
            >
              <div className="flow-help-popover-kind">{name}</div>
              <p>{t(`flow.help.${kind}.summary`)}</p>
              <button
                type="button"
                className="qm-button flow-help-ask-ai"
                onClick={() => {
                  delay.cancel();
                  setOpen(false);
                  askAiAboutCard(kind, nodeId);
                }}
              >
                {t('flow.help.askAi')}
              </button>
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
