/** Importing one template's entities from CSV text, with the full check shown before anything changes. */
import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { FileDown, FileUp } from 'lucide-react';
import { Modal } from '@/components/Modal';
import { entityLookup, planEntityCsvImport } from '@/lib/entities/csv';
import type { EntityTemplate } from '@/lib/model/types';
import { pickCsvFile } from '@/lib/persistence/fileDialogs';
import { useProjectStore } from '@/stores/projectStore';
import { saveEntityCsvSample } from './entityPageActions';

export function EntityCsvImportDialog({
  template,
  onClose,
  onImported,
}: {
  template: EntityTemplate;
  onClose(): void;
  onImported(firstEntityId: string | undefined): void;
}) {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const [fileName, setFileName] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const templates = useProjectStore((s) => s.currentProject?.data.entityTemplates);
  const entities = useProjectStore((s) => s.currentProject?.data.entities);
  const lookup = useMemo(() => entityLookup(templates ?? [], entities ?? []), [templates, entities]);
  const plan = useMemo(
    () => (text.trim() === '' ? null : planEntityCsvImport(template, templates ?? [], entities ?? [], text, lookup)),
    [text, template, templates, entities, lookup],
  );
  const takeText = (content: string, name: string) => {
    setText(content);
    setFileName(name);
  };
  const choose = async () => {
    const picked = await pickCsvFile(t('entities.bulkImport.pickFileTitle')).catch(() => null);
    if (picked) takeText(picked.content, picked.fileName);
    else fileInput.current?.click();
  };
  const errorRows = plan ? plan.rows.filter((r) => r.action === 'error').slice(0, 8) : [];
  const errorTotal = plan ? plan.errorCount + plan.errors.length : 0;
  const canImport = !!plan && plan.valid && plan.rows.length > 0 && !busy;

  return (
    <Modal
      title={t('entities.bulkImport.title', { template: template.name })}
      onClose={() => {
        if (!busy) onClose();
      }}
      wide
      footer={
        <>
          <button type="button" className="qm-button" disabled={busy} onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button
            type="button"
            className="qm-button qm-button-primary"
            disabled={!canImport}
            data-entity-import-run
            onClick={() => {
              if (!plan) return;
              setBusy(true);
              const result = useProjectStore.getState().applyEntityCsvImport(template.id, plan.rows);
              onImported(result.firstEntityId);
              onClose();
            }}
          >
            {busy ? t('common.working') : t('entities.bulkImport.import')}
          </button>
        </>
      }
    >
      <div className="qm-entity-import" data-entity-import-dialog>
        <p>{t('entities.bulkImport.description')}</p>
        <div className="qm-entity-import-actions">
          <button type="button" className="qm-button" data-entity-import-sample onClick={() => saveEntityCsvSample(template, t('entities.bulkImport.downloadSampleTitle'))}>
            <FileDown size={14} aria-hidden />
            {t('entities.bulkImport.downloadSample')}
          </button>
          <button type="button" className="qm-button" data-entity-import-pick onClick={() => void choose()}>
            <FileUp size={14} aria-hidden />
            {t('entities.bulkImport.pickFile')}
          </button>
          <input
            ref={fileInput}
            type="file"
            accept=".csv,text/csv"
            hidden
            data-entity-import-file
            onChange={(e) => {
              const file = e.target.files?.[0];
              e.target.value = '';
              if (file) void file.text().then((content) => takeText(content, file.name), () => undefined);
            }}
          />
        </div>
        <label className="qm-entity-import-text">
          <span>{fileName ?? t('entities.bulkImport.pasteLabel')}</span>
          <textarea
            rows={8}
            className="is-mono"
            value={text}
            placeholder={t('entities.bulkImport.pastePlaceholder')}
            data-entity-import-text
            onChange={(e) => {
              setText(e.target.value);
              setFileName(null);
            }}
          />
        </label>
        {!plan ? (
          <p className="qm-entity-none">{t('entities.bulkImport.empty')}</p>
        ) : (
          <div className="qm-entity-import-plan" data-entity-import-plan>
            <div className="qm-entity-import-tiles">
              <div data-import-tile="creates">
                <span>{t('entities.bulkImport.creates')}</span>
                <strong>{plan.createCount}</strong>
              </div>
              <div data-import-tile="updates">
                <span>{t('entities.bulkImport.updates')}</span>
                <strong>{plan.updateCount}</strong>
              </div>
              <div data-import-tile="errors" className={errorTotal > 0 ? 'is-error' : undefined}>
                <span>{t('entities.bulkImport.errors')}</span>
                <strong>{errorTotal}</strong>
              </div>
            </div>
            {plan.valid && <p className="qm-entity-import-ready">{t('entities.bulkImport.ready')}</p>}
            {plan.errors.length > 0 && (
              <div className="qm-entity-import-errors" data-import-errors="csv">
                <h4>{t('entities.bulkImport.globalErrors')}</h4>
                <ul>
                  {plan.errors.map((m, i) => (
                    <li key={i}>{m}</li>
                  ))}
                </ul>
              </div>
            )}
            {errorRows.length > 0 && (
              <div className="qm-entity-import-errors" data-import-errors="rows">
                <h4>{t('entities.bulkImport.rowErrors')}</h4>
                <ul>
                  {errorRows.map((row) => (
                    <li key={row.rowNumber}>
                      {t('entities.bulkImport.rowNumber', { row: row.rowNumber })}: {row.errors.join('; ')}
                    </li>
                  ))}
                </ul>
              </div>
            )}
          </div>
        )}
      </div>
    </Modal>
  );
}
