/** The Assets view: the asset library in manage mode under its heading. */
import { useTranslation } from 'react-i18next';
import { AssetLibrary } from '@/components/assets/AssetLibrary';

export function AssetsPage() {
  const { t } = useTranslation();
  return (
    <div className="qm-assets-page">
      <h2>{t('assets.title')}</h2>
      <p>{t('assets.subtitle')}</p>
      <AssetLibrary mode="manage" />
    </div>
  );
}
