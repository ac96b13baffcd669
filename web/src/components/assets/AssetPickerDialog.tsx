/** Choosing one image or audio file of the project for another view (a card, an entity, a sketch). */
import { useTranslation } from 'react-i18next';
import { Modal } from '@/components/Modal';
import type { Asset, AssetKind } from '@/lib/model';
import { AssetLibrary } from './AssetLibrary';

export interface AssetPickerDialogProps {
  selectedAssetId?: string | null;
  pickAssetKind?: AssetKind;
  title?: string;
  onSelect(asset: Asset): void;
  onClear(): void;
  onClose(): void;
}

export function AssetPickerDialog({ selectedAssetId = null, pickAssetKind = 'image', title, onSelect, onClear, onClose }: AssetPickerDialogProps) {
  const { t } = useTranslation();
  const heading = title ?? (pickAssetKind === 'audio' ? t('flow.audio.pickerTitle') : t('assets.pickerTitle'));
  return (
    <Modal title={heading} onClose={onClose} wide>
      <div
        className="qm-asset-picker-body nodrag nopan nowheel"
        data-asset-picker={pickAssetKind}
        onPointerDown={(e) => e.stopPropagation()}
        onMouseDown={(e) => e.stopPropagation()}
        onDoubleClick={(e) => e.stopPropagation()}
        onWheel={(e) => e.stopPropagation()}
      >
        <AssetLibrary
          mode="pick"
          selectedAssetId={selectedAssetId}
          pickAssetKind={pickAssetKind}
          onSelect={(asset) => {
            onSelect(asset);
            onClose();
          }}
          onClear={() => {
            onClear();
            onClose();
          }}
        />
      </div>
    </Modal>
  );
}
