/**
 * The view table: which page the main area shows for each view. Views whose
 * pages have not landed yet show their title and subtitle only.
 */
import type { ComponentType } from 'react';
import { useTranslation } from 'react-i18next';
import { FlowView } from '@/pages/flow/FlowView';
import { HelpPage, StandaloneHelpPage } from '@/pages/help/HelpPage';
import { CloudSavePanel } from '@/pages/cloud/CloudSavePanel';
import { SettingsPage, StandaloneSettingsPage } from '@/pages/settings/SettingsPage';
import { StoryPage } from '@/pages/story/StoryPage';
import { AssetsPage } from '@/pages/assets/AssetsPage';
import { SketchesPage } from '@/pages/sketches/SketchesPage';
import { VariablesPage } from '@/pages/variables/VariablesPage';
import { EntitiesPage } from '@/pages/entities/EntitiesPage';
import type { ActiveView } from '@/stores/uiStore';

function ViewPlaceholder({ view }: { view: ActiveView }) {
  const { t } = useTranslation();
  return (
    <section className="qm-view-placeholder" data-view={view}>
      <h2>{t(`nav.${view}.label`)}</h2>
      <p>{t(`nav.${view}.description`)}</p>
    </section>
  );
}

export const VIEW_PAGES: Readonly<Record<ActiveView, ComponentType>> = {
  flows: FlowView,
  story: StoryPage,
  sketches: SketchesPage,
  entities: EntitiesPage,
  assets: AssetsPage,
  variables: VariablesPage,
  git: CloudSavePanel,
  settings: SettingsPage,
  help: HelpPage,
};

/**
 * Settings and help shown without an open project, with a back button to
 * the launcher.
 */
export const STANDALONE_PAGES: Readonly<Partial<Record<ActiveView, ComponentType<{ onBack: () => void }>>>> = {
  help: StandaloneHelpPage,
  settings: StandaloneSettingsPage,
};

export function StandalonePage({ view, onBack }: { view: 'settings' | 'help'; onBack: () => void }) {
  const { t } = useTranslation();
  const Page = STANDALONE_PAGES[view];
  if (Page) return <Page onBack={onBack} />;
  return (
    <main className="qm-standalone">
      <button type="button" className="qm-button" onClick={onBack}>
        {t(`${view}.backToLauncher`)}
      </button>
      <ViewPlaceholder view={view} />
    </main>
  );
}
