/**
 * Protects project switches, exports and the window close from losing
 * unsaved edits: saves first with autosave on, asks with autosave off.
 */
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { destroyWindow, isDesktopShell } from '@/platform';
import { getStoreSettings } from '@/lib/settings/accessor';
import { useProjectStore } from '@/stores/projectStore';
import { Modal } from '@/components/Modal';

export type ProjectAction = () => unknown | Promise<unknown>;

interface GuardApi {
  runProjectAction(action: ProjectAction): Promise<void>;
}

const GuardContext = createContext<GuardApi | null>(null);

export function useUnsavedChangesGuard(): GuardApi {
  const api = useContext(GuardContext);
  if (!api) throw new Error('useUnsavedChangesGuard must be used within UnsavedChangesGuard');
  return api;
}

async function saveBeforeSessionEnd(): Promise<void> {
  const store = useProjectStore.getState();
  if (!store.hasUnsavedChanges()) return;
  try {
    await store.flushPendingSave();
  } catch (error) {
    console.error(error);
  }
}

export function UnsavedChangesGuard({ children }: { children?: ReactNode }) {
  const { t } = useTranslation();
  const pending = useRef<ProjectAction | null>(null);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);

  const runProjectAction = useCallback(async (action: ProjectAction) => {
    const store = useProjectStore.getState();
    if (!store.hasUnsavedChanges()) {
      await action();
      return;
    }
    if (getStoreSettings().autosaveEnabled) {
      let result: unknown = false;
      try {
        result = await store.flushPendingSave();
      } catch {
        result = false;
      }
      if (result !== false && useProjectStore.getState().saveStatus === 'saved') await action();
      return;
    }
    pending.current = action;
    setOpen(true);
  }, []);

  const finish = useCallback(async (step: () => Promise<boolean>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    let ok = false;
    try {
      ok = await step();
    } catch {
      ok = false;
    }
    busyRef.current = false;
    setBusy(false);
    if (!ok) return;
    const action = pending.current;
    pending.current = null;
    setOpen(false);
    if (action) await action();
  }, []);

  const save = () =>
    finish(async () => {
      const result = await useProjectStore.getState().flushPendingSave();
      return result !== false && useProjectStore.getState().saveStatus === 'saved';
    });
  const discard = () => finish(() => useProjectStore.getState().discardUnsavedChanges());
  const cancel = useCallback(() => {
    if (busyRef.current) return;
    pending.current = null;
    setOpen(false);
  }, []);

  const runRef = useRef(runProjectAction);
  runRef.current = runProjectAction;

  // The window close goes through the guard (desktop shell only). At the
  // session's end nobody can answer: unsaved edits are saved whatever the
  // autosave setting, and the window goes whether or not that worked.
  useEffect(() => {
    if (!isDesktopShell()) return;
    let disposed = false;
    const removals: Array<() => void> = [];
    const keep = (unlisten: (() => void) | null) => {
      if (!unlisten) return;
      if (disposed) unlisten();
      else removals.push(unlisten);
    };
    void import('@/platform/windowClose')
      .then((m) =>
        Promise.all([
          m.listenCloseRequested(() => void runRef.current(() => destroyWindow())).then(keep),
          m.listenSessionEnding(() => void saveBeforeSessionEnd().finally(() => void destroyWindow())).then(keep),
        ]),
      )
      .catch((error) => console.error(error));
    return () => {
      disposed = true;
      for (const remove of removals.splice(0)) remove();
    };
  }, []);

  const api = useMemo(() => ({ runProjectAction }), [runProjectAction]);

  return (
    <GuardContext.Provider value={api}>
      {children}
      {open ? (
        <Modal
          title={t('unsavedChanges.title')}
          onClose={cancel}
          footer={
            <>
              <button type="button" className="qm-button" disabled={busy} onClick={cancel}>
                {t('unsavedChanges.cancel')}
              </button>
              <button type="button" className="qm-button" disabled={busy} onClick={() => void discard()}>
                {t('unsavedChanges.discard')}
              </button>
              <button type="button" className="qm-button qm-button-primary" disabled={busy} onClick={() => void save()}>
                {t('unsavedChanges.save')}
              </button>
            </>
          }
        >
          <p>{t('unsavedChanges.body')}</p>
        </Modal>
      ) : null}
    </GuardContext.Provider>
  );
}
