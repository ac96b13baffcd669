/**
 * Placeholder of the project launcher until its own page lands: lists the
 * known projects and opens one. The launcher's owner replaces this file.
 */
import { useTranslation } from 'react-i18next';
import { useProjectStore } from '@/stores/projectStore';

export function ProjectLauncher() {
  const { t } = useTranslation();
  const projects = useProjectStore((s) => s.projects);
  const openProject = useProjectStore((s) => s.openProject);
  return (
    <main className="qm-launcher-placeholder">
      <h1>{t('app.name')}</h1>
      <ul>
        {projects.map((p) => (
          <li key={p.id}>
            <button type="button" className="qm-button" data-project-id={p.id} onClick={() => void openProject(p.id)}>
              {p.name}
            </button>
          </li>
        ))}
      </ul>
    </main>
  );
}
