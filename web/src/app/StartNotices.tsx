/**
 * One-line notices about how this start went: the page was loaded again after
 * its process ended, or the last project was not reopened because its open
 * never finished or its files are past the editor's bounds. Shown above the launcher and the project until dismissed.
 */
import { useTranslation } from 'react-i18next';
import { TriangleAlert, X } from 'lucide-react';
import { create } from 'zustand';
import { openErrorText } from '@/pages/launcher/openErrorText';

export type StartNotice =
  | { kind: 'pageRestarted'; reason: 'crashed' | 'memory' }
  | { kind: 'lastProjectNotReopened'; name: string }
  | { kind: 'lastProjectFailed'; name: string; failure: unknown };

interface StartNoticeState {
  notices: StartNotice[];
  add(notice: StartNotice): void;
  dismiss(index: number): void;
}

export const useStartNotices = create<StartNoticeState>((set) => ({
  notices: [],
  add: (notice) => set((s) => ({ notices: [...s.notices, notice] })),
  dismiss: (index) => set((s) => ({ notices: s.notices.filter((_, i) => i !== index) })),
}));

export function StartNotices() {
  const { t } = useTranslation();
  const notices = useStartNotices((s) => s.notices);
  const dismiss = useStartNotices((s) => s.dismiss);
  if (notices.length === 0) return null;
  return (
    <>
      {notices.map((notice, index) => (
        <div key={index} className="qm-banner qm-banner-amber" role="alert" data-banner="start-notice" data-notice={notice.kind}>
          <TriangleAlert size={18} aria-hidden className="qm-banner-icon" />
          <div className="qm-banner-text">
            <p>
              {notice.kind === 'pageRestarted'
                ? t(notice.reason === 'memory' ? 'startNotice.pageOutOfMemory' : 'startNotice.pageCrashed')
                : notice.kind === 'lastProjectFailed'
                  ? openErrorText(t, notice.name, notice.failure)
                  : t('startNotice.lastProjectNotReopened', { name: notice.name })}
            </p>
          </div>
          <button
            type="button"
            className="qm-icon-button qm-banner-close"
            title={t('startNotice.dismiss')}
            aria-label={t('startNotice.dismiss')}
            onClick={() => dismiss(index)}
          >
            <X size={16} />
          </button>
        </div>
      ))}
    </>
  );
}
