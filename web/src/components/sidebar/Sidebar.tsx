/** The left column of the open-project layout: logo, name and tag line, the project tree, the version. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { APP_VERSION } from '@/lib/telemetry/usage';
import { ProjectTree } from './ProjectTree';

/** The product logo; the build names it with a content hash. */
export { default as LOGO_PATH } from '@/assets/QM_logo.png';
import logoUrl from '@/assets/QM_logo.png';

export function Sidebar() {
  const { t } = useTranslation();
  const [logoFailed, setLogoFailed] = useState(false);
  return (
    <aside className="qm-sidebar">
      <div className="qm-sidebar-header">
        <div className="qm-logo-box">
          {logoFailed ? null : (
            <img src={logoUrl} alt="Quillmark logo" onError={() => setLogoFailed(true)} />
          )}
        </div>
        <div>
          <div className="qm-app-name">{t('app.name')}</div>
          <div className="qm-app-tagline">{t('app.tagline')}</div>
        </div>
      </div>
      <ProjectTree />
      <div className="qm-sidebar-footer">{t('app.version', { version: APP_VERSION })}</div>
    </aside>
  );
}
