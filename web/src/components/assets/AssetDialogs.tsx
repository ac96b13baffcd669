/** The dialogs a tile opens: picture, sound, text editor and document preview, and the small players. */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ExternalLink, Pause, Play } from 'lucide-react';
import { Modal } from '@/components/Modal';
import type { Asset } from '@/lib/model';
import { IMPORT_SIZE_LIMIT, isPdfAsset, isPdfDataUrl, isPdfMediaType } from '@/lib/assets/library';
import { assetMimeType, openDocumentExternally, readAssetText } from '@/lib/persistence/assetFiles';
import { encodeUtf8 } from '@/platform/bytes';
import { useProjectStore } from '@/stores/projectStore';
import { useAssetUrl } from './useAssetUrl';

/** The message of a failure: the table's text for a known code, else the message as it is. */
export function useErrorText() {
  const { t, i18n } = useTranslation();
  return useCallback(
    (error: unknown): string => {
      const message = error instanceof Error ? error.message : 'READ_FAILED';
      const key = `assets.errors.${message}`;
      return i18n.exists(key) ? t(key) : message;
    },
    [t, i18n],
  );
}

export function ImagePreviewDialog({ asset, onClose }: { asset: Asset; onClose(): void }) {
  const { t } = useTranslation();
  const url = useAssetUrl(asset);
  return (
    <Modal title={asset.name} onClose={onClose} wide>
      <div className="qm-asset-preview-panel">
        {url ? (
          <img src={url} alt={asset.name} draggable={false} className="qm-asset-preview-image" />
        ) : (
          <p className="qm-muted">{t('assets.previewUnavailable')}</p>
        )}
      </div>
    </Modal>
  );
}

export function AudioPreviewDialog({ asset, onClose }: { asset: Asset; onClose(): void }) {
  const { t } = useTranslation();
  const url = useAssetUrl(asset);
  return (
    <Modal title={asset.name} onClose={onClose}>
      {url ? (
        <audio key={url} src={url} controls autoPlay className="qm-asset-audio-player" />
      ) : (
        <p className="qm-muted">{t('assets.previewAudioUnavailable')}</p>
      )}
    </Modal>
  );
}

/** A play/pause button over an audio tile; a press never opens the dialog nor starts a drag. */
export function TileAudioButton({ asset }: { asset: Asset }) {
  const { t } = useTranslation();
  const url = useAssetUrl(asset);
  const audio = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  useEffect(() => {
    setPlaying(false);
    const element = audio.current;
    return () => element?.pause();
  }, [url, asset.id]);
  if (!url) return null;
  return (
    <>
      <audio
        ref={audio}
        src={url}
        preload="metadata"
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
        hidden
      />
      <button
        type="button"
        className={`qm-asset-tile-play${playing ? ' is-playing' : ''}`}
        title={t('assets.previewAudioHint')}
        aria-label={t('assets.previewAudioHint')}
        data-asset-play={asset.id}
        onPointerDown={(e) => e.stopPropagation()}
        onClick={(e) => {
          e.stopPropagation();
          const element = audio.current;
          if (!element) return;
          if (element.paused) void element.play().catch(() => undefined);
          else element.pause();
        }}
      >
        {playing ? <Pause size={12} /> : <Play size={12} />}
      </button>
    </>
  );
}

/** The system's player at `volume` percent; nothing under it reaches the canvas. */
export function InlineAudioPlayer({ asset, volume = 100 }: { asset: Asset | null | undefined; volume?: number }) {
  const { t } = useTranslation();
  const url = useAssetUrl(asset);
  const player = useRef<HTMLAudioElement>(null);
  const level = Math.min(1, Math.max(0, (Number.isFinite(volume) ? volume : 100) / 100));
  useEffect(() => {
    if (player.current) player.current.volume = level;
  }, [level, url]);
  useEffect(() => {
    const element = player.current;
    return () => element?.pause();
  }, [url]);
  if (!asset) return null;
  if (!url) return <p className="qm-asset-inline-unavailable">{t('assets.previewAudioUnavailable')}</p>;
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  return (
    <audio
      key={url}
      ref={player}
      src={url}
      controls
      preload="metadata"
      className="qm-asset-inline-player nodrag nopan nowheel"
      data-inline-audio={asset.id}
      onPointerDown={stop}
      onMouseDown={stop}
      onClick={stop}
      onWheel={stop}
    />
  );
}

export function TextDocumentEditor({ asset, onClose }: { asset: Asset; onClose(): void }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const root = useProjectStore((s) => s.projectPath);
  const [text, setText] = useState('');
  const [base, setBase] = useState('');
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const busy = useRef(false);
  busy.current = loading || saving;
  const changed = text !== base;

  useEffect(() => {
    let live = true;
    setLoading(true);
    setError(null);
    readAssetText(asset, root).then(
      (loaded) => {
        if (!live) return;
        setText(loaded);
        setBase(loaded);
        setLoading(false);
      },
      (failure: unknown) => {
        if (!live) return;
        setError(errorText(failure));
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [asset, root, errorText]);

  const textRef = useRef(text);
  textRef.current = text;
  const save = useCallback(async () => {
    if (busy.current) return;
    const current = textRef.current;
    if (encodeUtf8(current).length > IMPORT_SIZE_LIMIT) {
      setError(t('assets.errors.TOO_LARGE'));
      return;
    }
    busy.current = true;
    setSaving(true);
    setError(null);
    try {
      await useProjectStore.getState().updateAssetTextContent(asset.id, current);
      setBase(current);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  }, [asset.id, errorText, t]);

  const changedRef = useRef(changed);
  changedRef.current = changed;
  const askClose = useCallback(() => {
    if (changedRef.current && !window.confirm(t('assets.textEditor.discardConfirm'))) return;
    onClose();
  }, [onClose, t]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 's') {
        e.preventDefault();
        void save();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [save]);

  return (
    <Modal
      title={asset.name}
      onClose={askClose}
      wide
      footer={
        <>
          <button type="button" className="qm-button" onClick={askClose}>
            {t('common.cancel')}
          </button>
          <button
            type="button"
            className="qm-button qm-button-primary"
            disabled={loading || saving || !changed}
            onClick={() => void save()}
          >
            {saving ? t('assets.textEditor.saving') : t('assets.textEditor.save')}
          </button>
        </>
      }
    >
      {loading ? (
        <p className="qm-muted">{t('assets.textEditor.loading')}</p>
      ) : error ? (
        <p className="qm-asset-error" role="alert">
          {error}
        </p>
      ) : (
        <>
          <textarea
            className="qm-asset-text-editor"
            spellCheck={false}
            value={text}
            aria-label={asset.name}
            onChange={(e) => setText(e.target.value)}
          />
          <p className="qm-muted qm-asset-hint">{t('assets.textEditor.saveHint')}</p>
        </>
      )}
    </Modal>
  );
}

/**
 * The address the preview frame may show: a data address whose own media type
 * is PDF, or a blob address this page made from the file's bytes, typed as
 * the asset's media type (which must then be PDF's); '' otherwise.
 */
function pdfFrameAddress(asset: Asset, url: string): string {
  if (!isPdfAsset(asset)) return '';
  if (url.startsWith('blob:')) return isPdfMediaType(assetMimeType(asset)) ? url : '';
  return isPdfDataUrl(url) ? url : '';
}

export function DocumentPreviewDialog({ asset, onClose }: { asset: Asset; onClose(): void }) {
  const { t } = useTranslation();
  const root = useProjectStore((s) => s.projectPath);
  const url = useAssetUrl(asset);
  const frame = pdfFrameAddress(asset, url);
  const [opening, setOpening] = useState(false);
  const [failed, setFailed] = useState(false);
  const open = async () => {
    setOpening(true);
    setFailed(false);
    try {
      await openDocumentExternally(asset, root);
    } catch {
      setFailed(true);
    } finally {
      setOpening(false);
    }
  };
  return (
    <Modal title={asset.name} onClose={onClose} wide>
      {frame !== '' ? (
        <div className="qm-asset-pdf">
          <iframe title={asset.name} src={frame} className="qm-asset-pdf-frame" />
          <button type="button" className="qm-link-button" disabled={opening} onClick={() => void open()}>
            {t('assets.documentPreview.openExternal')}
          </button>
        </div>
      ) : (
        <div className="qm-asset-preview-panel qm-asset-external">
          <p>{t('assets.documentPreview.externalHint')}</p>
          <button type="button" className="qm-button qm-button-primary" disabled={opening} onClick={() => void open()}>
            <ExternalLink size={14} aria-hidden />
            <span>{opening ? t('assets.documentPreview.opening') : t('assets.documentPreview.openExternal')}</span>
          </button>
          {failed ? (
            <p className="qm-asset-error" role="alert">
              {t('assets.documentPreview.openFailed')}
            </p>
          ) : null}
        </div>
      )}
    </Modal>
  );
}
