/** The connection points of each card kind. */
import { Handle, Position } from '@xyflow/react';
import { useTranslation } from 'react-i18next';
import type { FlowNodeKind } from '@/lib/model/types';
import { containerOutHandle, hasTimedChoice } from '@/lib/flow/handles';
import type { CanvasNodeData } from '@/components/canvas/canvasNodes';

export interface OutputPinInfo {
  id: string;
  label: string;
  color: string;
}

const dot = 'flow-handle';

/** Bottom offset (rem) of pin i of n, and the space the card keeps free for them. */
export function pinBottomRem(i: number, n: number): number {
  return n === 1 ? 0.875 : 0.75 + (n - 1 - i) * 1.25;
}
export function pinReserveRem(n: number): number {
  if (n <= 0) return 0;
  return [2, 3.5, 4.75][n - 1] ?? 6;
}

function Branch({ id, top, label, color }: { id: string; top: string; label?: string; color: string }) {
  return (
    <>
      <Handle id={id} type="source" position={Position.Right} className={`${dot} flow-handle-branch`} style={{ top, background: color }} />
      {label ? (
        <span className="flow-branch-label" style={{ top, color }}>
          {label}
        </span>
      ) : null}
    </>
  );
}

/** Hidden aliases of the left handle, so stored connections that name another side end on the left. */
function LeftAliases() {
  return (
    <>
      {['top', 'bottom', 'right'].map((id) => (
        <Handle key={id} id={id} type="target" position={Position.Left} className="flow-handle-alias" isConnectable={false} />
      ))}
    </>
  );
}

export function CardHandles({ kind, data, pins }: { kind: FlowNodeKind; data: CanvasNodeData; pins: readonly OutputPinInfo[] }) {
  const { t } = useTranslation();
  if (kind === 'group' || kind === 'note') return null;
  if (kind === 'outputPin') {
    return (
      <>
        <Handle id="left" type="target" position={Position.Left} className={dot} />
        <LeftAliases />
      </>
    );
  }
  if (kind === 'condition' || kind === 'puzzle') {
    return (
      <>
        <Handle id="left" type="target" position={Position.Left} className={dot} />
        <LeftAliases />
        {kind === 'condition' ? (
          <>
            <Branch id="true" top="42%" label={t('flow.condition.true')} color="#22c55e" />
            <Branch id="false" top="74%" label={t('flow.condition.false')} color="#ef4444" />
          </>
        ) : (
          <>
            <Branch id="solved" top="30%" label={t('flow.puzzle.solved')} color="#22c55e" />
            <Branch id="failed" top="52%" label={t('flow.puzzle.failed')} color="#ef4444" />
            <Branch id="locked" top="74%" label={t('flow.puzzle.locked')} color="#f59e0b" />
          </>
        )}
      </>
    );
  }
  const timed = kind === 'timer' && hasTimedChoice(data);
  return (
    <>
      <Handle id="top" type="source" position={Position.Top} className={dot} />
      <Handle id="bottom" type="source" position={Position.Bottom} className={dot} />
      <Handle id="left" type="source" position={Position.Left} className={dot} />
      {timed ? (
        <>
          <Branch id="right" top="42%" color="#6366f1" />
          <Branch id="timeout" top="74%" label={t('flow.timer.timeout')} color="#f59e0b" />
        </>
      ) : pins.length === 0 ? (
        <Handle id="right" type="source" position={Position.Right} className={dot} />
      ) : (
        pins.map((pin, i) => {
          const bottom = `${pinBottomRem(i, pins.length)}rem`;
          const label = pin.label.trim() || t('flow.kinds.outputPin');
          return (
            <div key={pin.id} className="flow-pin-row" style={{ bottom }}>
              <span className="flow-pin-label" title={label} aria-label={label} style={{ borderColor: pin.color, color: pin.color }}>
                {label}
              </span>
              <span className="flow-pin-line" style={{ background: pin.color }} />
              <Handle
                id={containerOutHandle(pin.id)}
                type="source"
                position={Position.Right}
                className={`${dot} container-output-handle`}
                style={{ background: pin.color }}
              />
            </div>
          );
        })
      )}
    </>
  );
}
