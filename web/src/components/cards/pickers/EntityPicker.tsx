/** Choosing one entity: a line's speaker, a scene's cast member, an inventory item. */
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/components/Modal';
import { useProjectStore } from '@/stores/projectStore';
import { entityGroupsByTemplate, entityPickerLabel, filterEntityGroups } from '@/lib/flow/pickers';
import type { Entity } from '@/lib/model/types';

export interface EntityPickerProps {
  selectedEntityId?: string | null;
  templateId?: string;
  restrictToEntityIds?: readonly string[];
  excludeEntityIds?: readonly string[];
  hideClear?: boolean;
  onSelect(entity: Entity): void;
  onClear(): void;
  onClose(): void;
}

const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

export function EntityPicker({ selectedEntityId, templateId, restrictToEntityIds, excludeEntityIds, hideClear, onSelect, onClear, onClose }: EntityPickerProps) {
  const { t } = useTranslation();
  const [filter, setFilter] = useState('');
  const project = useProjectStore((s) => s.currentProject);
  const entities = project?.data.entities;
  const templates = project?.data.entityTemplates;
  const all = useMemo(() => entityGroupsByTemplate(project), [entities, templates]); // eslint-disable-line react-hooks/exhaustive-deps
  const groups = useMemo(
    () => filterEntityGroups(all, { templateId, restrictToEntityIds, excludeEntityIds, filter }),
    [all, templateId, restrictToEntityIds, excludeEntityIds, filter],
  );
  return (
    <Modal title={t('entities.pickerTitle')} onClose={onClose} wide>
      <div className="qm-entity-picker nodrag nopan nowheel" onPointerDown={stop} onMouseDown={stop} onDoubleClick={stop} onWheel={stop}>
        <input
          className="qm-entity-picker-filter"
          autoFocus
          value={filter}
          placeholder={t('entities.pickerFilter')}
          aria-label={t('entities.pickerFilter')}
          onChange={(e) => setFilter(e.target.value)}
        />
        {groups.length === 0 ? (
          <p className="qm-entity-picker-empty">{t('entities.pickerEmpty')}</p>
        ) : (
          <div className="qm-entity-picker-list">
            {groups.map((group) => (
              <div key={group.template.id} className="qm-entity-picker-group" role="group" aria-label={group.template.name}>
                <div className="qm-entity-picker-group-title">{group.template.name}</div>
                {group.entities.map((entity) => (
                  <button
                    key={entity.id}
                    type="button"
                    className={`qm-entity-picker-item${entity.id === selectedEntityId ? ' is-selected' : ''}`}
                    aria-pressed={entity.id === selectedEntityId}
                    onClick={() => {
                      onSelect(entity);
                      onClose();
                    }}
                  >
                    {entity.color ? <span className="qm-entity-swatch" style={{ background: entity.color }} /> : null}
                    <span className="qm-entity-picker-name">{entityPickerLabel(entity, group.template)}</span>
                    <code className="qm-entity-picker-id">{entity.id}</code>
                  </button>
                ))}
              </div>
            ))}
          </div>
        )}
        {selectedEntityId && !hideClear ? (
          <div className="qm-entity-picker-footer">
            <button
              type="button"
              onClick={() => {
                onClear();
                onClose();
              }}
            >
              {t('entities.clearSpeaker')}
            </button>
          </div>
        ) : null}
      </div>
    </Modal>
  );
}
