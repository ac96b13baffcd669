/**
 * "Audio script": the dialogue script both ways. Export shows the project's
 * script in a chosen format and copies, downloads or prints it; Import reads a
 * file or pasted text, previews its scenes and adds them to the open flow.
 */
import { useEffect, useMemo, useRef, useState, type ChangeEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/components/Modal';
import { useUnsavedChangesGuard } from '@/components/UnsavedChangesGuard';
import {
  buildDialogueScript,
  dialogueScriptFileFilters,
  dialogueScriptFileName,
  dialogueScriptMimeType,
  printAudioScript,
  renderDialogueScript,
  type DialogueScript,
  type DialogueScriptFormat,
} from '@/lib/dialogue/scriptExport';
import { parseDialogueScript, type DialogueImportScene } from '@/lib/dialogue/scriptImport';
import { pickDialogueScriptFile, saveTextFileAs } from '@/lib/persistence/fileDialogs';
import { useProjectStore } from '@/stores/projectStore';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import './dialogueScript.css';

export type DialogueScriptMode = 'export' | 'import';

export interface DialogueScriptDialogProps {
  onClose: () => void;
  defaultFormat?: DialogueScriptFormat;
  defaultMode?: DialogueScriptMode;
}

const COPIED_MS = 1600;
const PRIMARY_FORMATS: DialogueScriptFormat[] = ['csv', 'markdown'];
const ADVANCED_FORMATS: DialogueScriptFormat[] = ['json', 'jsonl'];
const FILE_ACCEPT = '.csv,.md,.json,.jsonl,text/csv,text/markdown,application/json';

export interface DialogueImportPreview {
  scenes: DialogueImportScene[];
  lineCount: number;
  parseError: boolean;
}

/** What a pasted or loaded text holds; null while it is blank. The file's name steers detection first. */
export function dialogueImportPreview(text: string, fileName: string): DialogueImportPreview | null {
  if (text.trim() === '') return null;
  try {
    const scenes = parseDialogueScript(text, null, fileName || null);
    return { scenes, lineCount: scenes.reduce((sum, s) => sum + (s.lines?.length ?? 0), 0), parseError: false };
  } catch {
    return { scenes: [], lineCount: 0, parseError: true };
  }
}

function ExportTab({ script, format, onFormat, preview }: {
  script: DialogueScript;
  format: DialogueScriptFormat;
  onFormat: (f: DialogueScriptFormat) => void;
  preview: string;
}) {
  const { t } = useTranslation();
  const choice = (f: DialogueScriptFormat) => (
    <label key={f} className="qm-dscript-choice">
      <input type="radio" name="dialogue-script-format" value={f} checked={format === f} onChange={() => onFormat(f)} />
      <span className="qm-dscript-choice-text">
        <strong>{t(`dialogueExport.formats.${f}.title`)}</strong>
        <span className="qm-dscript-muted">{t(`dialogueExport.formats.${f}.hint`)}</span>
      </span>
    </label>
  );
  return (
    <div className="qm-dscript-tab" data-testid="dialogue-export-tab">
      <p>{t('dialogueExport.description')}</p>
      <div className="qm-dscript-stats">
        <div><strong data-testid="dialogue-stat-scenes">{script.scenes.length}</strong><span>{t('dialogueExport.stats.scenes')}</span></div>
        <div><strong data-testid="dialogue-stat-lines">{script.lineCount}</strong><span>{t('dialogueExport.stats.lines')}</span></div>
        <div><strong>{script.linesMissingVoice}</strong><span>{t('dialogueExport.stats.missingVoice')}</span></div>
      </div>
      {script.lineCount === 0 ? <p className="qm-dscript-warning" role="status">{t('dialogueExport.empty')}</p> : null}
      <div className="qm-dscript-formats" role="radiogroup">
        <h3>{t('dialogueExport.primaryFormats')}</h3>
        <div className="qm-dscript-choices">{PRIMARY_FORMATS.map(choice)}</div>
        <h3>{t('dialogueExport.advancedFormats')}</h3>
        <div className="qm-dscript-choices">{ADVANCED_FORMATS.map(choice)}</div>
      </div>
      <p className="qm-dscript-muted">{t('dialogueExport.fileNameHint')}</p>
      <h3>{t('dialogueExport.preview')}</h3>
      <pre className="qm-dscript-preview" data-testid="dialogue-export-preview">{preview === '' ? t('dialogueExport.empty') : preview}</pre>
    </div>
  );
}

function ImportTab({ hasFlow, createCharacters, onCreateCharacters, text, onText, preview, error }: {
  hasFlow: boolean;
  createCharacters: boolean;
  onCreateCharacters: (on: boolean) => void;
  text: string;
  onText: (text: string) => void;
  preview: DialogueImportPreview | null;
  error: string | null;
}) {
  const { t } = useTranslation();
  return (
    <div className="qm-dscript-tab" data-testid="dialogue-import-tab">
      <p>{t('dialogueImport.description')}</p>
      {!hasFlow ? <p className="qm-dscript-warning" role="status">{t('dialogueImport.noFlow')}</p> : null}
      <label className="qm-dscript-check">
        <input type="checkbox" checked={createCharacters} onChange={(e) => onCreateCharacters(e.target.checked)} />
        <span className="qm-dscript-choice-text">
          <strong>{t('dialogueImport.createCharacters')}</strong>
          <span className="qm-dscript-muted">{t('dialogueImport.createCharactersHint')}</span>
        </span>
      </label>
      <label className="qm-dscript-paste">
        <span>{t('dialogueImport.pasteLabel')}</span>
        <textarea
          rows={8}
          spellCheck={false}
          value={text}
          placeholder={t('dialogueImport.pastePlaceholder')}
          data-testid="dialogue-import-text"
          onChange={(e) => onText(e.target.value)}
        />
      </label>
      {preview?.parseError ? <p className="qm-dscript-error" role="alert">{t('dialogueImport.parseError')}</p> : null}
      {error ? <p className="qm-dscript-error" role="alert">{error}</p> : null}
      {preview && !preview.parseError ? (
        <div className="qm-dscript-import-preview">
          <div className="qm-dscript-stats">
            <div><strong data-testid="dialogue-import-scenes">{preview.scenes.length}</strong><span>{t('dialogueImport.scenes')}</span></div>
            <div><strong data-testid="dialogue-import-lines">{preview.lineCount}</strong><span>{t('dialogueImport.lines')}</span></div>
          </div>
          {preview.lineCount === 0 ? (
            <p className="qm-dscript-warning">{t('dialogueImport.empty')}</p>
          ) : (
            <>
              <h3>{t('dialogueImport.preview')}</h3>
              <ul className="qm-dscript-scene-list">
                {preview.scenes.map((scene, i) => (
                  <li key={i}>
                    {t('dialogueImport.sceneLines', { name: scene.name, count: scene.lines?.length ?? 0 })}
                  </li>
                ))}
              </ul>
            </>
          )}
        </div>
      ) : null}
    </div>
  );
}

export function DialogueScriptDialog({ onClose, defaultFormat, defaultMode }: DialogueScriptDialogProps) {
  const { t } = useTranslation();
  const project = useProjectStore((s) => s.currentProject);
  const hasFlow = useProjectStore((s) => !!s.currentProject && !!s.currentFlowId && Object.hasOwn(s.currentProject.data.flows, s.currentFlowId));
  const storedFormat = useSettingsStore((s) => s.settings.exportDefaults.dialogueFormat);
  const { runProjectAction } = useUnsavedChangesGuard();
  const [mode, setMode] = useState<DialogueScriptMode>(defaultMode ?? 'export');
  const [format, setFormat] = useState<DialogueScriptFormat>(() => defaultFormat ?? storedFormat ?? 'csv');
  const [copied, setCopied] = useState(false);
  const [saving, setSaving] = useState(false);
  const [importText, setImportText] = useState('');
  const [importFileName, setImportFileName] = useState('');
  const [importing, setImporting] = useState(false);
  const [importError, setImportError] = useState<string | null>(null);
  const [createCharacters, setCreateCharacters] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
  }, []);

  const script = useMemo(() => (project ? buildDialogueScript(project) : null), [project]);
  const previewText = useMemo(() => (script ? renderDialogueScript(script, format) : ''), [script, format]);
  const importPreview = useMemo(() => dialogueImportPreview(importText, importFileName), [importText, importFileName]);

  if (!project || !script) return null;
  const noLines = script.lineCount === 0;

  const copy = () => {
    void navigator.clipboard?.writeText(previewText).then(
      () => {
        setCopied(true);
        if (copiedTimer.current) clearTimeout(copiedTimer.current);
        copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      () => undefined,
    );
  };

  const download = () => {
    const chosen = format;
    void runProjectAction(async () => {
      // The project as it stands after the unsaved-changes step, not as the dialog last drew it.
      const current = useProjectStore.getState().currentProject;
      if (!current) return;
      setSaving(true);
      try {
        const text = renderDialogueScript(buildDialogueScript(current), chosen);
        await saveTextFileAs(
          t('dialogueExport.downloadTitle'),
          dialogueScriptFileName(current.meta.name, chosen),
          text,
          dialogueScriptFileFilters(chosen),
          dialogueScriptMimeType(chosen),
        );
      } catch {
        // A failed write leaves the dialog as it was.
      } finally {
        setSaving(false);
      }
    });
  };

  const pickFile = async () => {
    setImportError(null);
    let picked: { content: string; fileName: string } | null = null;
    try {
      picked = await pickDialogueScriptFile(t('dialogueImport.pickFile'));
    } catch {
      picked = null;
    }
    if (picked) {
      setImportText(picked.content);
      setImportFileName(picked.fileName);
      return;
    }
    fileInput.current?.click();
  };

  const onBrowserFile = (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    setImportFileName(file.name);
    void file.text().then(
      (text) => setImportText(text),
      () => undefined,
    );
  };

  const runImport = () => {
    if (!importPreview || importPreview.parseError || importPreview.lineCount === 0) return;
    setImporting(true);
    setImportError(null);
    try {
      const result = useProjectStore.getState().importDialogueScript(importPreview.scenes, { createMissingCharacters: createCharacters });
      if (!result) {
        setImportError(t('dialogueImport.failed'));
        return;
      }
      useUiStore.getState().setSelectedFlowNodeId(result.firstSceneNodeId);
      onClose();
    } finally {
      setImporting(false);
    }
  };

  const footer =
    mode === 'export' ? (
      <>
        <button type="button" className="qm-button" disabled={noLines} onClick={() => printAudioScript(script)}>
          {t('dialogueExport.printPdf')}
        </button>
        <button type="button" className="qm-button" disabled={noLines} onClick={copy}>
          {copied ? t('dialogueExport.copied') : t('dialogueExport.copy')}
        </button>
        <button type="button" className="qm-button qm-button-primary" disabled={noLines || saving} onClick={download}>
          {saving ? t('common.working') : t('dialogueExport.download')}
        </button>
      </>
    ) : (
      <>
        <button type="button" className="qm-button" onClick={() => void pickFile()}>
          {t('dialogueImport.pickFile')}
        </button>
        <input ref={fileInput} type="file" accept={FILE_ACCEPT} hidden data-testid="dialogue-import-file" onChange={onBrowserFile} />
        <button
          type="button"
          className="qm-button qm-button-primary"
          disabled={!hasFlow || !importPreview || importPreview.parseError || importPreview.lineCount === 0 || importing}
          onClick={runImport}
        >
          {importing ? t('dialogueImport.importing') : t('dialogueImport.import')}
        </button>
      </>
    );

  return (
    <Modal title={t('dialogueExport.modalTitle')} onClose={onClose} footer={footer} wide>
      <div className="qm-dscript" data-testid="dialogue-script-dialog">
        <div className="qm-dscript-switch" role="tablist">
          {(['export', 'import'] as const).map((m) => (
            <button
              key={m}
              type="button"
              role="tab"
              aria-selected={mode === m}
              className={mode === m ? 'is-active' : undefined}
              onClick={() => setMode(m)}
            >
              {m === 'export' ? t('dialogueExport.exportTab') : t('dialogueImport.tab')}
            </button>
          ))}
        </div>
        {mode === 'export' ? (
          <ExportTab script={script} format={format} onFormat={setFormat} preview={previewText} />
        ) : (
          <ImportTab
            hasFlow={hasFlow}
            createCharacters={createCharacters}
            onCreateCharacters={setCreateCharacters}
            text={importText}
            onText={setImportText}
            preview={importPreview}
            error={importError}
          />
        )}
      </div>
    </Modal>
  );
}
