/**
 * The asset library: the two folder trees in one column and the files of the
 * shown folder as tiles. Manage mode keeps the files (folders, upload, rename,
 * delete, drag to move, previews); pick mode lets another view choose one.
 */
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { ChevronRight, File, FileAudio, FileImage, FileQuestion, FileText, Eye, Folder, Pencil, Plus, Search, Trash2, Upload } from 'lucide-react';
import { useShallow } from 'zustand/react/shallow';
import type { Asset, AssetFolder, AssetKind } from '@/lib/model';
import { childFolders, folderChain } from '@/lib/model/folders';
import {
  ASSET_KIND_FILTERS,
  filterAssetsByKind,
  filterAssetsByName,
  folderAssets,
  readImportFile,
  tilePreviewOf,
  uploadAcceptFor,
  type AssetKindFilter,
  type TilePreview,
} from '@/lib/assets/library';
import { isTextAsset } from '@/lib/persistence/assetFiles';
import { useProjectStore } from '@/stores/projectStore';
import { useUiStore } from '@/stores/uiStore';
import { useAssetDiskSync } from './assetHooks';
import { useAssetUrl } from './useAssetUrl';
import {
  AudioPreviewDialog,
  DocumentPreviewDialog,
  ImagePreviewDialog,
  TextDocumentEditor,
  TileAudioButton,
  useErrorText,
} from './AssetDialogs';
import { useAssetDrag } from './useAssetDrag';
import { VirtualTileGrid } from './VirtualTileGrid';
import './assets.css';

export interface AssetLibraryProps {
  mode: 'manage' | 'pick';
  selectedAssetId?: string | null;
  pickAssetKind?: AssetKind;
  onSelect?: (asset: Asset) => void;
  onClear?: () => void;
}

type Tree = 'assets' | 'documents';
type OpenDialog = { sort: Exclude<TilePreview, 'misc'>; asset: Asset } | null;

const KIND_ICONS: Record<AssetKindFilter, typeof File> = {
  all: FileQuestion,
  image: FileImage,
  document: FileText,
  audio: FileAudio,
  misc: FileQuestion,
};

/** The first root folder of the Assets tree by name, else of the Documents tree, else none. */
function startFolder(assetFolders: AssetFolder[], documentFolders: AssetFolder[]): string | null {
  return childFolders(assetFolders, null)[0]?.id ?? childFolders(documentFolders, null)[0]?.id ?? null;
}

export function AssetLibrary({ mode, selectedAssetId = null, pickAssetKind = 'image', onSelect, onClear }: AssetLibraryProps) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const { assetFolders, documentFolders, assets } = useProjectStore(
    useShallow((s) => ({
      assetFolders: s.currentProject?.data.assetFolders ?? [],
      documentFolders: s.currentProject?.data.documentFolders ?? [],
      assets: s.currentProject?.data.assets ?? [],
    })),
  );
  const manage = mode === 'manage';
  const sharedFolder = useUiStore((s) => s.selectedAssetFolderId);
  const [chosen, setChosen] = useState<string | null>(() =>
    manage && sharedFolder && [...assetFolders, ...documentFolders].some((f) => f.id === sharedFolder) ? sharedFolder : null,
  );
  const [kind, setKind] = useState<AssetKindFilter>(manage ? 'all' : pickAssetKind);
  const [nameFilter, setNameFilter] = useState('');
  const [uploadError, setUploadError] = useState<string | null>(null);
  // Files that went to their own tree's folder instead of the one shown.
  const [uploadElsewhere, setUploadElsewhere] = useState<{ folderId: string; count: number } | null>(null);
  const [folderRename, setFolderRename] = useState<{ id: string; draft: string; selectAll: boolean } | null>(null);
  const [fileRename, setFileRename] = useState<{ id: string; draft: string } | null>(null);
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const gridScroll = useRef<HTMLDivElement>(null);

  useAssetDiskSync();

  const folderExists = (id: string | null) => !!id && (assetFolders.some((f) => f.id === id) || documentFolders.some((f) => f.id === id));
  const shownId = folderExists(chosen) ? chosen : startFolder(assetFolders, documentFolders);
  const tree: Tree = documentFolders.some((f) => f.id === shownId) ? 'documents' : 'assets';
  const treeFolders = tree === 'documents' ? documentFolders : assetFolders;
  const breadcrumb = shownId ? folderChain(treeFolders, shownId) : [];

  // Manage mode follows the sidebar's folder choice.
  useEffect(() => {
    if (manage && sharedFolder && folderExists(sharedFolder)) setChosen(sharedFolder);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [manage, sharedFolder]);

  const select = (id: string) => {
    setChosen(id);
    setUploadElsewhere(null);
    if (manage) useUiStore.getState().setSelectedAssetFolderId(id);
  };

  const listed = useMemo(
    () => (shownId ? filterAssetsByName(filterAssetsByKind(folderAssets(assets, shownId), kind), nameFilter) : []),
    [assets, shownId, kind, nameFilter],
  );
  const uploadKind: AssetKindFilter = !manage ? pickAssetKind : tree === 'documents' ? 'document' : kind;

  const drag = useAssetDrag({
    enabled: manage,
    onDrop: async (asset, folderId) => {
      // A drop onto the other tree's folder is refused (see `ownTreeFolder`).
      if (documentFolders.some((f) => f.id === folderId) !== (asset.kind === 'document')) return;
      await useProjectStore.getState().moveAsset(asset.id, folderId);
      select(folderId);
    },
  });

  const createFolder = async (parentId: string | null, folderTree: Tree) => {
    const name = t('assets.newFolder');
    const id = await useProjectStore.getState().addAssetFolder(parentId, name, folderTree);
    if (!id) return;
    select(id);
    setFileRename(null);
    setFolderRename({ id, draft: name, selectAll: true });
  };

  const commitFolderRename = () => {
    const rename = folderRename;
    if (!rename) return;
    setFolderRename(null);
    void useProjectStore.getState().renameAssetFolder(rename.id, rename.draft);
  };

  const deleteFolder = async () => {
    if (!shownId) return;
    const folder = treeFolders.find((f) => f.id === shownId);
    if (!folder) return;
    const target =
      folder.parentId && treeFolders.some((f) => f.id === folder.parentId)
        ? folder.parentId
        : (childFolders(treeFolders, null).find((f) => f.id !== folder.id)?.id ?? null);
    await useProjectStore.getState().removeAssetFolder(folder.id);
    if (target) select(target);
  };

  /**
   * Documents live in the Documents tree, every other kind in the Assets tree: a file of the
   * other sort goes to the first folder of its own tree instead of breaking that rule.
   */
  const ownTreeFolder = (fileKind: AssetKind, folderId: string): string => {
    const inDocuments = documentFolders.some((f) => f.id === folderId);
    if ((fileKind === 'document') === inDocuments) return folderId;
    const own = fileKind === 'document' ? documentFolders : assetFolders;
    return childFolders(own, null)[0]?.id ?? folderId;
  };

  const upload = async (files: FileList | null) => {
    const list = files ? Array.from(files) : [];
    if (list.length === 0 || !shownId) return;
    setUploadError(null);
    setUploadElsewhere(null);
    const elsewhere = { folderId: '', count: 0 };
    for (const file of list) {
      try {
        const imported = await readImportFile(file);
        if (!manage && imported.kind !== pickAssetKind) {
          setUploadError(t(pickAssetKind === 'audio' ? 'assets.errors.NOT_AUDIO' : 'assets.errors.NOT_IMAGE'));
          continue;
        }
        const target = ownTreeFolder(imported.kind, shownId);
        await useProjectStore.getState().importAsset(target, imported);
        if (target !== shownId) {
          // Every file of the other sort goes to the same folder.
          elsewhere.folderId = target;
          elsewhere.count += 1;
        }
      } catch (failure) {
        setUploadError(errorText(failure));
      }
    }
    if (elsewhere.count > 0) setUploadElsewhere(elsewhere);
  };

  const openUpload = () => {
    if (fileInput.current) {
      fileInput.current.value = '';
      fileInput.current.click();
    }
  };

  const folderRows = (folders: AssetFolder[], folderTree: Tree, parentId: string | null, depth: number, seen: Set<string>): ReactNode[] =>
    childFolders(folders, parentId).flatMap((folder) => {
      if (seen.has(folder.id)) return [];
      seen.add(folder.id);
      const indent = 4 + 12 * depth;
      const row =
        folderRename?.id === folder.id ? (
          <FolderRenameInput
            key={folder.id}
            id={folder.id}
            indent={indent}
            draft={folderRename.draft}
            selectAll={folderRename.selectAll}
            onDraft={(draft) => setFolderRename({ ...folderRename, draft })}
            onCommit={commitFolderRename}
            onCancel={() => setFolderRename(null)}
          />
        ) : (
          <div
            key={folder.id}
            className={`qm-asset-folder-row${folder.id === shownId ? ' is-selected' : ''}${drag.overFolderId === folder.id ? ' is-drop-target' : ''}`}
            style={{ paddingLeft: indent }}
            data-asset-folder-drop={folder.id}
            title={manage ? t('assets.dropFolderHint') : undefined}
            onClick={() => select(folder.id)}
            onDoubleClick={() => {
              setFileRename(null);
              setFolderRename({ id: folder.id, draft: folder.name, selectAll: false });
            }}
          >
            <Folder size={14} aria-hidden />
            <span className="qm-asset-folder-name">{folder.name}</span>
            <button
              type="button"
              className="qm-asset-folder-add"
              title={t('assets.addSubfolder')}
              aria-label={t('assets.addSubfolder')}
              onClick={(e) => {
                e.stopPropagation();
                void createFolder(folder.id, folderTree);
              }}
            >
              <Plus size={12} />
            </button>
          </div>
        );
      return [row, ...folderRows(folders, folderTree, folder.id, depth + 1, seen)];
    });

  const emptyKindLabel = kind === 'all' ? '' : t(`assets.kinds.${kind}`);
  const EmptyIcon = KIND_ICONS[kind];
  const currentRenaming = folderRename?.id === shownId;

  return (
    <div
      className="qm-asset-library"
      data-asset-library={mode}
      onMouseDown={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      {uploadError ? (
        <div className="qm-asset-upload-error" role="alert">
          {uploadError}
        </div>
      ) : null}
      {uploadElsewhere ? (
        <div className="qm-asset-upload-notice" role="status" data-asset-upload-notice>
          <span>
            {t('assets.uploadedElsewhere', {
              count: uploadElsewhere.count,
              name: [...assetFolders, ...documentFolders].find((f) => f.id === uploadElsewhere.folderId)?.name ?? '',
            })}
          </span>
          <button type="button" className="qm-link-button" onClick={() => select(uploadElsewhere.folderId)}>
            {t('assets.showFolder')}
          </button>
        </div>
      ) : null}
      <input
        ref={fileInput}
        type="file"
        multiple
        hidden
        accept={uploadAcceptFor(uploadKind)}
        data-asset-upload-input
        onChange={(e) => void upload(e.target.files)}
      />
      <div className="qm-asset-panes">
        <nav className="qm-asset-folders" aria-label={t('assets.folders')}>
          <div className="qm-asset-folders-title">{t('assets.folders')}</div>
          {(['assets', 'documents'] as const).map((folderTree) => (
            <section key={folderTree} className="qm-asset-tree">
              <div className="qm-asset-tree-label">{t(folderTree === 'assets' ? 'assets.libraryAssets' : 'assets.libraryDocuments')}</div>
              {folderRows(folderTree === 'assets' ? assetFolders : documentFolders, folderTree, null, 0, new Set())}
              <button type="button" className="qm-asset-new-folder" data-asset-new-folder={folderTree} onClick={() => void createFolder(null, folderTree)}>
                <Plus size={12} aria-hidden />
                <span>{t('assets.newRootFolder')}</span>
              </button>
            </section>
          ))}
        </nav>
        <div className="qm-asset-files">
          <div className="qm-asset-toolbar">
            <div className="qm-asset-breadcrumb">
              {breadcrumb.map((folder, index) => (
                <span key={folder.id} className="qm-asset-crumb">
                  {index > 0 ? <ChevronRight size={12} aria-hidden /> : null}
                  <button
                    type="button"
                    className={folderRename?.id === folder.id ? 'is-renaming' : undefined}
                    onClick={() => select(folder.id)}
                  >
                    {folder.name}
                  </button>
                </span>
              ))}
            </div>
            {shownId && !currentRenaming ? (
              <button
                type="button"
                className="qm-button qm-button-small"
                onClick={() => {
                  const folder = treeFolders.find((f) => f.id === shownId);
                  if (!folder) return;
                  setFileRename(null);
                  setFolderRename({ id: folder.id, draft: folder.name, selectAll: true });
                }}
              >
                {t('assets.renameFolder')}
              </button>
            ) : null}
            {treeFolders.length > 1 ? (
              <button type="button" className="qm-icon-button" title={t('assets.deleteFolder')} aria-label={t('assets.deleteFolder')} onClick={() => void deleteFolder()}>
                <Trash2 size={14} />
              </button>
            ) : null}
          </div>
          {manage ? (
            <div className="qm-asset-kinds" role="group">
              {ASSET_KIND_FILTERS.map((value) => (
                <button
                  key={value}
                  type="button"
                  className={`qm-asset-kind${kind === value ? ' is-active' : ''}`}
                  aria-pressed={kind === value}
                  onClick={() => setKind(value)}
                >
                  {t(`assets.kinds.${value}`)}
                </button>
              ))}
            </div>
          ) : null}
          <div className="qm-asset-filter-row">
            <Search size={14} aria-hidden />
            <input
              type="search"
              className="qm-asset-filter"
              placeholder={t('assets.filterPlaceholder')}
              aria-label={t('assets.filterPlaceholder')}
              value={nameFilter}
              onChange={(e) => setNameFilter(e.target.value)}
            />
            <button type="button" className="qm-button qm-button-primary" data-asset-upload onClick={openUpload}>
              <Upload size={14} aria-hidden />
              <span>{t('assets.upload')}</span>
            </button>
          </div>
          <div className="qm-asset-grid-scroll" ref={gridScroll}>
            {listed.length === 0 ? (
              <div className="qm-asset-empty">
                <EmptyIcon size={40} aria-hidden className="qm-asset-empty-icon" />
                <p>{kind === 'all' ? t('assets.emptyFolder') : t('assets.emptyKindFolder', { kind: emptyKindLabel })}</p>
                <button type="button" className="qm-button" onClick={openUpload}>
                  <Upload size={14} aria-hidden />
                  <span>{t('assets.upload')}</span>
                </button>
              </div>
            ) : (
              <VirtualTileGrid
                items={listed}
                scrollRef={gridScroll}
                render={(asset) => (
                  <AssetTile
                    key={asset.id}
                    asset={asset}
                    mode={mode}
                    selected={asset.id === selectedAssetId}
                    dragging={drag.draggingId === asset.id}
                    renaming={fileRename?.id === asset.id ? fileRename.draft : null}
                    onRenameStart={() => {
                      setFolderRename(null);
                      setFileRename({ id: asset.id, draft: asset.name });
                    }}
                    onRenameDraft={(draft) => setFileRename({ id: asset.id, draft })}
                    onRenameEnd={(commit) => {
                      const rename = fileRename;
                      setFileRename(null);
                      if (commit && rename) useProjectStore.getState().renameAsset(rename.id, rename.draft);
                    }}
                    onDelete={() => void useProjectStore.getState().removeAsset(asset.id)}
                    onOpen={(sort) => setDialog({ sort, asset })}
                    onPick={() => onSelect?.(asset)}
                    onDragStart={(event) => drag.begin(event, asset)}
                  />
                )}
              />
            )}
          </div>
        </div>
      </div>
      {!manage && onClear && selectedAssetId ? (
        <button type="button" className="qm-link-button qm-asset-remove" onClick={onClear}>
          {pickAssetKind === 'audio' ? t('assets.removeAudioFromCard') : t('assets.removeFromCard')}
        </button>
      ) : null}
      {drag.label}
      {dialog?.sort === 'image' ? <ImagePreviewDialog asset={dialog.asset} onClose={() => setDialog(null)} /> : null}
      {dialog?.sort === 'audio' ? <AudioPreviewDialog asset={dialog.asset} onClose={() => setDialog(null)} /> : null}
      {dialog?.sort === 'text' ? <TextDocumentEditor asset={dialog.asset} onClose={() => setDialog(null)} /> : null}
      {dialog?.sort === 'document' ? <DocumentPreviewDialog asset={dialog.asset} onClose={() => setDialog(null)} /> : null}
    </div>
  );
}

function FolderRenameInput(props: {
  id: string;
  indent: number;
  draft: string;
  selectAll: boolean;
  onDraft(draft: string): void;
  onCommit(): void;
  onCancel(): void;
}) {
  const input = useRef<HTMLInputElement>(null);
  const focused = useRef(false);
  const done = useRef(false);
  useEffect(() => {
    const element = input.current;
    if (!element) return;
    element.focus();
    if (props.selectAll) element.select();
    focused.current = true;
    element.scrollIntoView?.({ block: 'nearest' });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const finish = (commit: boolean) => {
    if (done.current) return;
    // A commit before the input took the focus (a toolbar rename) is ignored.
    if (commit && !focused.current) return;
    done.current = true;
    if (commit) props.onCommit();
    else props.onCancel();
  };
  return (
    <input
      ref={input}
      id={`folder-rename-${props.id}`}
      className="qm-asset-folder-rename"
      style={{ marginLeft: props.indent }}
      value={props.draft}
      onChange={(e) => props.onDraft(e.target.value)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') finish(true);
        else if (e.key === 'Escape') finish(false);
      }}
      onBlur={() => setTimeout(() => finish(true), 0)}
    />
  );
}

const PREVIEW_HINTS: Record<Exclude<TilePreview, 'misc'>, string> = {
  image: 'assets.previewImageHint',
  audio: 'assets.previewAudioHint',
  text: 'assets.editTextHint',
  document: 'assets.previewDocumentHint',
};

function AssetTile(props: {
  asset: Asset;
  mode: 'manage' | 'pick';
  selected: boolean;
  dragging: boolean;
  renaming: string | null;
  onRenameStart(): void;
  onRenameDraft(draft: string): void;
  onRenameEnd(commit: boolean): void;
  onDelete(): void;
  onOpen(sort: Exclude<TilePreview, 'misc'>): void;
  onPick(): void;
  onDragStart(event: React.PointerEvent): void;
}) {
  const { t } = useTranslation();
  const { asset, mode } = props;
  const manage = mode === 'manage';
  const preview = tilePreviewOf(asset, isTextAsset);
  const url = useAssetUrl(preview === 'image' ? asset : null);
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  const shows = preview === 'image' && url !== '' && failedUrl !== url;
  const action = manage && preview !== 'misc' ? preview : null;
  const renameDone = useRef(false);
  useEffect(() => {
    renameDone.current = false;
  }, [props.renaming === null]);

  const area = (
    <div
      className={`qm-asset-tile-preview${action ? ' has-action' : ''}${preview === 'image' && action ? ' is-zoom' : ''}`}
      title={action ? t(PREVIEW_HINTS[action]) : undefined}
      data-asset-preview={preview}
      onClick={action ? () => props.onOpen(action) : undefined}
    >
      {shows ? (
        <img src={url} alt={asset.name} draggable={false} onError={() => setFailedUrl(url)} />
      ) : preview === 'image' ? (
        <FileImage size={32} aria-hidden className="qm-asset-pulse" />
      ) : preview === 'audio' ? (
        <FileAudio size={32} aria-hidden />
      ) : preview === 'misc' ? (
        <>
          <FileQuestion size={32} aria-hidden />
          <span className="qm-asset-kind-label">{t('assets.kinds.misc')}</span>
        </>
      ) : (
        <>
          <File size={32} aria-hidden />
          {manage ? (
            <span className="qm-asset-tile-mark">{preview === 'text' ? <Pencil size={12} /> : <Eye size={12} />}</span>
          ) : (
            <span className="qm-asset-kind-label">{t(`assets.kinds.${asset.kind}`)}</span>
          )}
        </>
      )}
      {preview === 'audio' ? <TileAudioButton asset={asset} /> : null}
    </div>
  );

  const finishRename = (commit: boolean) => {
    if (renameDone.current) return;
    renameDone.current = true;
    props.onRenameEnd(commit);
  };

  const name =
    props.renaming !== null ? (
      <input
        className="qm-asset-tile-rename"
        autoFocus
        value={props.renaming}
        onChange={(e) => props.onRenameDraft(e.target.value)}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === 'Enter') finishRename(true);
          else if (e.key === 'Escape') finishRename(false);
        }}
        onBlur={() => setTimeout(() => finishRename(true), 0)}
      />
    ) : (
      <div
        className="qm-asset-tile-name"
        title={manage ? `${asset.name}\n${t('assets.renameAssetHint')}` : asset.name}
        tabIndex={manage ? 0 : undefined}
        onDoubleClick={manage ? props.onRenameStart : undefined}
        onKeyDown={
          manage
            ? (e) => {
                if (e.key === 'Enter' || e.key === ' ') {
                  e.preventDefault();
                  props.onRenameStart();
                }
              }
            : undefined
        }
      >
        {asset.name}
      </div>
    );

  if (!manage) {
    return (
      <button
        type="button"
        className={`qm-asset-tile is-pick${props.selected ? ' is-selected' : ''}`}
        data-asset-tile={asset.id}
        onClick={props.onPick}
      >
        {area}
        {name}
      </button>
    );
  }
  return (
    <div
      className={`qm-asset-tile${props.dragging ? ' is-dragging' : ''}${props.selected ? ' is-selected' : ''}`}
      data-asset-tile={asset.id}
      title={t('assets.moveAssetHint')}
      onPointerDown={(e) => {
        const target = e.target as HTMLElement;
        if (props.renaming !== null || target.closest('button, input')) return;
        if (action && target.closest('.qm-asset-tile-preview')) return;
        props.onDragStart(e);
      }}
    >
      {area}
      {name}
      <div className="qm-asset-tile-actions">
        <button type="button" className="qm-icon-button" title={t('assets.renameAsset')} aria-label={t('assets.renameAsset')} onClick={props.onRenameStart}>
          <Pencil size={12} />
        </button>
        <button type="button" className="qm-icon-button" title={t('assets.deleteAsset')} aria-label={t('assets.deleteAsset')} onClick={props.onDelete}>
          <Trash2 size={12} />
        </button>
      </div>
    </div>
  );
}
