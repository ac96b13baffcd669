/** Linking a card to one of the project's sketches. */
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { PenLine } from 'lucide-react';
import { Modal } from '@/components/Modal';
import { useProjectStore } from '@/stores/projectStore';

export interface SketchPickerProps {
  selectedSketchId?: string | null;
  selectedSketchExists?: boolean;
  onSelect(sketchId: string): void;
  onClear(): void;
  onOpen?: () => void;
  onClose(): void;
}

const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

export function SketchPicker({ selectedSketchId, selectedSketchExists = true, onSelect, onClear, onOpen, onClose }: SketchPickerProps) {
  const { t } = useTranslation();
  const sketches = useProjectStore((s) => s.currentProject?.data.sketches);
  const sorted = useMemo(
    () => Object.values(sketches ?? {}).sort((a, b) => a.name.localeCompare(b.name)),
    [sketches],
  );
  return (
    <Modal title={t('flow.sketch.pickerTitle')} onClose={onClose}>
      <div className="qm-sketch-picker nodrag nopan nowheel" onPointerDown={stop} onMouseDown={stop} onDoubleClick={stop} onWheel={stop}>
        {sorted.length === 0 ? (
          <p className="qm-sketch-picker-empty">{t('flow.sketch.empty')}</p>
        ) : (
          <div className="qm-sketch-picker-list">
            {sorted.map((sketch) => (
              <button
                key={sketch.id}
                type="button"
                className={`qm-sketch-picker-item${sketch.id === selectedSketchId ? ' is-selected' : ''}`}
                aria-pressed={sketch.id === selectedSketchId}
                onClick={() => {
                  onSelect(sketch.id);
                  onClose();
                }}
              >
                <PenLine size={14} />
                <span className="qm-sketch-picker-name">{sketch.name}</span>
                <span className="qm-sketch-picker-count">{t('flow.sketch.elementCount', { count: sketch.elements.length })}</span>
              </button>
            ))}
          </div>
        )}
        {selectedSketchId ? (
          <div className="qm-sketch-picker-footer">
            {onOpen && selectedSketchExists ? (
              <button
                type="button"
                onClick={() => {
                  onOpen();
                  onClose();
                }}
              >
                {t('flow.sketch.open')}
              </button>
            ) : null}
            <button
              type="button"
              onClick={() => {
                onClear();
                onClose();
              }}
            >
              {t('flow.sketch.unlink')}
            </button>
          </div>
        ) : null}
      </div>
    </Modal>
  );
}
