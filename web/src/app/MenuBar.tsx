/** The menu bar: the File menu and the Settings, Cloud sync and Help buttons. */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ChevronDown, ChevronLeft, CircleHelp, Download, FileText, FolderGit2, Gamepad2, Settings } from 'lucide-react';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore, type ActiveView } from '@/stores/uiStore';
import { DialogueScriptDialog } from '@/components/dialogue';
import { EngineExportDialog } from '@/components/export';

/** The dialogs the File menu opens. */
const FILE_MENU_DIALOGS = { dialogueScript: DialogueScriptDialog, engineExport: EngineExportDialog } as const;
type FileMenuDialogId = keyof typeof FILE_MENU_DIALOGS;
import { useUnsavedChangesGuard } from '@/components/UnsavedChangesGuard';

export function MenuBar({ shownView }: { shownView: ActiveView }) {
  const { t } = useTranslation();
  const [menuOpen, setMenuOpen] = useState(false);
  const [dialog, setDialog] = useState<FileMenuDialogId | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const setActiveView = useUiStore((s) => s.setActiveView);
  const { runProjectAction } = useUnsavedChangesGuard();

  useEffect(() => {
    if (!menuOpen) return;
    const onPointer = (e: PointerEvent) => {
      if (menuRef.current && !menuRef.current.contains(e.target as Node)) setMenuOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setMenuOpen(false);
    };
    document.addEventListener('pointerdown', onPointer);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer);
      document.removeEventListener('keydown', onKey);
    };
  }, [menuOpen]);

  const item = (label: string, Icon: typeof Download, run: () => void, disabled = false) => (
    <button
      type="button"
      role="menuitem"
      className="qm-menu-item"
      disabled={disabled}
      onClick={() => {
        setMenuOpen(false);
        run();
      }}
    >
      <Icon size={16} aria-hidden />
      <span>{label}</span>
    </button>
  );

  const nav = (view: ActiveView, label: string, Icon: typeof Settings) => (
    <button
      type="button"
      className={`qm-nav-button${shownView === view ? ' is-active' : ''}`}
      aria-pressed={shownView === view}
      onClick={() => setActiveView(view)}
    >
      <Icon size={16} aria-hidden />
      <span>{label}</span>
    </button>
  );

  const Dialog = dialog ? FILE_MENU_DIALOGS[dialog] : undefined;

  return (
    <nav className="qm-menubar">
      <div className="qm-menu" ref={menuRef}>
        <button type="button" className="qm-menu-button" aria-haspopup="menu" aria-expanded={menuOpen} onClick={() => setMenuOpen((o) => !o)}>
          <span>{t('menuBar.file')}</span>
          <ChevronDown size={14} aria-hidden />
        </button>
        {menuOpen ? (
          <div className="qm-menu-popup" role="menu">
            {item(t('sidebar.switchProject'), ChevronLeft, () =>
              void runProjectAction(() => {
                setActiveView('flows');
                useProjectStore.getState().closeProject();
              }),
            )}
            {item(t('sidebar.exportProject'), Download, () => void runProjectAction(() => useProjectStore.getState().exportProjectJson()))}
            {item(t('sidebar.exportDialogue'), FileText, () => setDialog('dialogueScript'))}
            {item(t('sidebar.exportEngine'), Gamepad2, () => setDialog('engineExport'))}
          </div>
        ) : null}
      </div>
      <span className="qm-menubar-divider" aria-hidden />
      {nav('settings', t('nav.settings.label'), Settings)}
      {nav('git', t('nav.git.label'), FolderGit2)}
      {nav('help', t('nav.help.label'), CircleHelp)}
      {Dialog ? <Dialog onClose={() => setDialog(null)} /> : null}
    </nav>
  );
}
