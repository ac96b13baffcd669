/** The open-project layout: menu bar, sidebar, header, banners and the shown page. */
import { RepositoryTrustDialog } from '@/components/RepositoryTrustDialog';
import { Sidebar } from '@/components/sidebar/Sidebar';
import { useLiveSyncAutoPush } from '@/components/export';
import { useUiStore, type ActiveView } from '@/stores/uiStore';
import { ExternalChangeBanner, RemoteUpdateBanner, SkippedLinksBanner, SyncFolderBanner } from './Banners';
import { StartNotices } from './StartNotices';
import { useOpenFinishedMark } from './openFinished';
import {
  useFolderPolling,
  useGitAvailable,
  useMergeLocked,
  useMergeLockProbe,
  useRemoteCheck,
  useUndoRedoShortcuts,
  useUnsavedLeaveGuard,
} from './frameHooks';
import { Header } from './Header';
import { MenuBar } from './MenuBar';
import { VIEW_PAGES } from './views';

/** The view actually shown: the cloud-save panel while the merge lock holds, else the chosen one. */
export function useShownView(): ActiveView {
  const activeView = useUiStore((s) => s.activeView);
  const gitAvailable = useGitAvailable();
  const locked = useMergeLocked();
  return gitAvailable && locked ? 'git' : activeView;
}

export function ProjectLayout() {
  useUndoRedoShortcuts();
  useUnsavedLeaveGuard();
  useMergeLockProbe();
  useFolderPolling();
  useLiveSyncAutoPush();
  useOpenFinishedMark();
  const behind = useRemoteCheck();
  const view = useShownView();
  const Page = VIEW_PAGES[view];
  return (
    <div className="qm-app">
      <MenuBar shownView={view} />
      <div className="qm-body">
        <Sidebar />
        <div className="qm-main">
          <Header view={view} />
          <SyncFolderBanner />
          <SkippedLinksBanner />
          <RemoteUpdateBanner behind={behind} />
          <ExternalChangeBanner />
          <StartNotices />
          <div className="qm-page" data-view={view}>
            <Page />
          </div>
        </div>
      </div>
      <RepositoryTrustDialog />
    </div>
  );
}
