/**
 * The card toolbar's "Image" button and its picker. While the picker is open
 * the card hides its toolbar and ignores double-clicks (the picker may sit
 * over the card); a new picture starts collapsed.
 */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ImageIcon } from 'lucide-react';
import { AssetPickerDialog } from '@/components/assets/AssetPickerDialog';
import { useProjectStore } from '@/stores/projectStore';

export function useCardImagePick(cardId: string, imageAssetId: unknown, collapsePreview: () => void) {
  const { t } = useTranslation();
  const [picking, setPicking] = useState(false);
  const collapse = useRef(collapsePreview);
  collapse.current = collapsePreview;
  useEffect(() => {
    collapse.current();
  }, [imageAssetId]);
  const current = typeof imageAssetId === 'string' && imageAssetId !== '' ? imageAssetId : null;
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  const button = (
    <button type="button" title={t('flow.toolbar.image')} aria-label={t('flow.toolbar.image')} onClick={() => setPicking(true)}>
      <ImageIcon size={14} />
    </button>
  );
  const dialog = picking ? (
    <span onPointerDown={stop} onMouseDown={stop} onClick={stop} onDoubleClick={stop} onWheel={stop}>
      <AssetPickerDialog
        pickAssetKind="image"
        selectedAssetId={current}
        onSelect={(asset) => useProjectStore.getState().updateFlowNodeImage(cardId, asset.id)}
        onClear={() => useProjectStore.getState().updateFlowNodeImage(cardId, null)}
        onClose={() => setPicking(false)}
      />
    </span>
  ) : null;
  return { picking, button, dialog };
}
