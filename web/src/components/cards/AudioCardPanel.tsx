/** The audio card's body: the sound's type, its file from the project's assets, a player, volume and fade. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Volume2 } from 'lucide-react';
import { useShallow } from 'zustand/react/shallow';
import { AssetPickerDialog } from '@/components/assets/AssetPickerDialog';
import { InlineAudioPlayer } from '@/components/assets/AssetDialogs';
import { parseFadeSeconds } from '@/lib/assets/library';
import { defaultAudioData } from '@/lib/model/defaults';
import type { AudioData, AudioType } from '@/lib/model/types';
import { useProjectStore } from '@/stores/projectStore';
import '@/components/assets/assets.css';

const AUDIO_TYPES: readonly AudioType[] = ['sfx', 'bgm', 'voice'];

/** The card's stored record over the defaults (a card without one shows the defaults). */
export function shownAudioData(stored: unknown): AudioData {
  const base = defaultAudioData();
  if (!stored || typeof stored !== 'object') return base;
  const s = stored as Partial<AudioData>;
  return {
    audioType: AUDIO_TYPES.includes(s.audioType as AudioType) ? (s.audioType as AudioType) : base.audioType,
    assetId: typeof s.assetId === 'string' && s.assetId !== '' ? s.assetId : null,
    volume: typeof s.volume === 'number' && Number.isFinite(s.volume) ? Math.min(100, Math.max(0, Math.round(s.volume))) : base.volume,
    fadeSeconds: typeof s.fadeSeconds === 'number' && Number.isFinite(s.fadeSeconds) && s.fadeSeconds > 0 ? s.fadeSeconds : 0,
  };
}

export function AudioCardPanel({ cardId }: { cardId: string }) {
  const { t } = useTranslation();
  const [picking, setPicking] = useState(false);
  const { audio, asset } = useProjectStore(
    useShallow((s) => {
      const project = s.currentProject;
      const flow = project && s.currentFlowId ? project.data.flows[s.currentFlowId] : undefined;
      const stored = flow?.nodes.find((n) => n.id === cardId)?.data.audio;
      const shown = shownAudioData(stored);
      return { audio: stored, asset: shown.assetId ? (project?.data.assets.find((a) => a.id === shown.assetId) ?? null) : null };
    }),
  );
  const data = shownAudioData(audio);
  const change = (patch: Partial<AudioData>) => useProjectStore.getState().updateFlowNodeAudio(cardId, { ...data, ...patch });
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

  return (
    <div className="flow-audio-panel nodrag nopan" data-audio-panel={cardId} onDoubleClick={stop}>
      <label className="flow-audio-field">
        <span>{t('flow.audio.type')}</span>
        <select className="nodrag nopan nowheel" value={data.audioType} onChange={(e) => change({ audioType: e.target.value as AudioType })}>
          {AUDIO_TYPES.map((type) => (
            <option key={type} value={type}>
              {t(`flow.audio.types.${type}`)}
            </option>
          ))}
        </select>
      </label>
      <div className="flow-audio-field">
        <span>{t('flow.audio.asset')}</span>
        <button type="button" className="flow-audio-asset nodrag nopan" onClick={() => setPicking(true)}>
          <Volume2 size={12} aria-hidden />
          <span>{asset ? asset.name : t('flow.audio.selectAsset')}</span>
        </button>
      </div>
      {asset ? <InlineAudioPlayer asset={asset} volume={data.volume} /> : null}
      <label className="flow-audio-field">
        <span>{`${t('flow.audio.volume')} (${data.volume}%)`}</span>
        <input
          type="range"
          className="nodrag nopan nowheel"
          min={0}
          max={100}
          step={1}
          value={data.volume}
          onChange={(e) => change({ volume: Number(e.target.value) })}
        />
      </label>
      <label className="flow-audio-field">
        <span>{t('flow.audio.fadeSeconds')}</span>
        <input
          type="number"
          className="nodrag nopan nowheel"
          min={0}
          step={0.1}
          value={data.fadeSeconds}
          onChange={(e) => change({ fadeSeconds: parseFadeSeconds(e.target.value) })}
        />
      </label>
      {picking ? (
        <span onPointerDown={stop} onMouseDown={stop} onClick={stop} onDoubleClick={stop} onWheel={stop}>
          <AssetPickerDialog
            pickAssetKind="audio"
            selectedAssetId={data.assetId}
            onSelect={(picked) => change({ assetId: picked.id })}
            onClear={() => change({ assetId: null })}
            onClose={() => setPicking(false)}
          />
        </span>
      ) : null}
    </div>
  );
}
