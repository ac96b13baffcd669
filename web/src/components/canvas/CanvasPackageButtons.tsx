/**
 * "Export canvas" and "Import canvas": carry the open flow, with every flow
 * nested in it and the variables and entities its cards use, to another
 * project. Import reads a file through the desktop shell's open dialog, or
 * in a plain browser through the page's own file chooser.
 */
import { useRef, type ChangeEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { FileDown, FileUp } from 'lucide-react';
import { canvasPackageFileName } from '@/lib/flow/canvasModel';
import { parseCanvasPackage, renderCanvasPackage } from '@/lib/flow/canvasPackage';
import { pickCanvasPackageFile, saveTextFileAs } from '@/lib/persistence/fileDialogs';
import { errorText, isDesktopShell } from '@/platform';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';

const PACKAGE_FILTERS = [{ name: 'Quillmark canvas', extensions: ['json'] }];
const DEFAULT_IMPORT_POINT = { x: 120, y: 120 };

export function CanvasPackageButtons({ showNotice }: { showNotice(text: string): void }) {
  const { t } = useTranslation();

  const exportPackage = async () => {
    const pkg = useProjectStore.getState().exportCanvasPackage();
    if (!pkg) return;
    try {
      await saveTextFileAs(t('flow.canvas.canvasPackage.exportTitle'), canvasPackageFileName(pkg.name), renderCanvasPackage(pkg), PACKAGE_FILTERS, 'application/json');
    } catch (failure) {
      showNotice(t('flow.canvas.canvasPackage.exportFailed', { message: errorText(failure) }));
    }
  };

  const fileInput = useRef<HTMLInputElement>(null);
  // The project and flow the writer started from: a file chosen after
  // switching projects or flows is not poured into the new one.
  const started = useRef<{ projectId: string | undefined; flowId: string | null }>({ projectId: undefined, flowId: null });
  const markStart = () => {
    const now = useProjectStore.getState();
    started.current = { projectId: now.currentProject?.meta.id, flowId: now.currentFlowId };
  };

  const importText = (content: string) => {
    try {
      const now = useProjectStore.getState();
      if (now.currentProject?.meta.id !== started.current.projectId || now.currentFlowId !== started.current.flowId) return;
      const pkg = parseCanvasPackage(content);
      const at = useUiStore.getState().lastCanvasFlowPointer ?? DEFAULT_IMPORT_POINT;
      const result = useProjectStore.getState().importCanvasPackage(pkg, { x: at.x, y: at.y });
      if (!result) return;
      const { summary } = result;
      showNotice(
        t('flow.canvas.canvasPackage.imported', {
          nodes: t('flow.canvas.canvasPackage.importedCards', { count: summary.nodes }),
          flows: t('flow.canvas.canvasPackage.importedCanvases', { count: summary.nestedFlows }),
          variables: t('flow.canvas.canvasPackage.importedVariables', { count: summary.variables.created }),
          entities: t('flow.canvas.canvasPackage.importedEntities', { count: summary.entities.created }),
        }),
      );
    } catch (failure) {
      showNotice(t('flow.canvas.canvasPackage.importFailed', { message: errorText(failure) }));
    }
  };

  const importPackage = async () => {
    markStart();
    if (!isDesktopShell()) {
      // The chooser opens only from within the click itself.
      fileInput.current?.click();
      return;
    }
    try {
      const picked = await pickCanvasPackageFile(t('flow.canvas.canvasPackage.importTitle'));
      if (picked) importText(picked.content);
    } catch (failure) {
      showNotice(t('flow.canvas.canvasPackage.importFailed', { message: errorText(failure) }));
    }
  };

  const onBrowserFile = (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    file.text().then(importText, (failure: unknown) => showNotice(t('flow.canvas.canvasPackage.importFailed', { message: errorText(failure) })));
  };

  return (
    <>
      <button type="button" className="qm-dscript-toolbar-button" data-testid="export-canvas-package" title={t('flow.canvas.canvasPackage.export')} onClick={() => void exportPackage()}>
        <FileDown size={14} />
        <span className="qm-dscript-toolbar-text">{t('flow.canvas.canvasPackage.export')}</span>
      </button>
      <button type="button" className="qm-dscript-toolbar-button" data-testid="import-canvas-package" title={t('flow.canvas.canvasPackage.import')} onClick={() => void importPackage()}>
        <FileUp size={14} />
        <span className="qm-dscript-toolbar-text">{t('flow.canvas.canvasPackage.import')}</span>
      </button>
      <input ref={fileInput} type="file" accept=".json,application/json" hidden data-testid="import-canvas-package-file" onChange={onBrowserFile} />
    </>
  );
}
