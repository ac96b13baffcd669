/**
 * Choosing what the stamp places when it is a symbol: a built-in one in line
 * or colour style, or one of the project's own symbols. One search covers
 * both styles and the own symbols, by the names as shown in the writer's language.
 */
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Upload } from 'lucide-react';
import { Modal } from '@/components/Modal';
import type { Asset } from '@/lib/model/types';
import type { StampSource } from '@/lib/sketch/stamps';
import { iconCategories, parseSvgSymbol, sketchIconDataUrl, symbolCategories, symbolOutlinePath, type SymbolCategory } from '@/lib/sketch/symbols';
import { useProjectStore } from '@/stores/projectStore';

export type SymbolStyle = 'line' | 'colour';

/** Categories reduced to the kinds whose shown name contains the search text; empty categories dropped. */
export function filterSymbolCategories(
  categories: readonly SymbolCategory[],
  query: string,
  nameOf: (kind: string) => string,
  locale?: string,
): SymbolCategory[] {
  const needle = query.trim().toLocaleLowerCase(locale);
  if (needle === '') return categories.map((c) => ({ id: c.id, kinds: [...c.kinds] }));
  return categories
    .map((c) => ({ id: c.id, kinds: c.kinds.filter((kind) => nameOf(kind).toLocaleLowerCase(locale).includes(needle)) }))
    .filter((c) => c.kinds.length > 0);
}

const EMPTY_ASSETS: readonly Asset[] = [];

export interface SketchSymbolPickerProps {
  current: StampSource;
  onPick(source: StampSource): void;
  onImport(): void;
  onClose(): void;
}

export function SketchSymbolPicker({ current, onPick, onImport, onClose }: SketchSymbolPickerProps) {
  const { t, i18n } = useTranslation();
  const [style, setStyle] = useState<SymbolStyle>(current.kind === 'icon' ? 'colour' : 'line');
  const [query, setQuery] = useState('');
  const assets = useProjectStore((s) => s.currentProject?.data.assets ?? EMPTY_ASSETS);
  const own = useMemo(() => assets.filter((asset) => asset.sketchSymbol), [assets]);
  const locale = i18n.language;
  const needle = query.trim().toLocaleLowerCase(locale);
  const categories = filterSymbolCategories(style === 'line' ? symbolCategories : iconCategories, query, (kind) => t(`sketches.symbols.kinds.${kind}`), locale);
  const ownShown = needle === '' ? own : own.filter((asset) => asset.name.toLocaleLowerCase(locale).includes(needle));
  const currentKind = style === 'line' ? (current.kind === 'symbol' ? current.id : null) : current.kind === 'icon' ? current.id : null;

  return (
    <Modal title={t('sketches.symbols.title')} onClose={onClose} wide>
      <div className="qm-symbol-picker" data-style={style}>
        <div className="qm-symbol-picker-head">
          <div className="qm-symbol-styles" role="group">
            {(['line', 'colour'] as const).map((s) => (
              <button key={s} type="button" aria-pressed={style === s} onClick={() => setStyle(s)}>
                {t(`sketches.symbols.styles.${s}`)}
              </button>
            ))}
          </div>
          <input
            type="search"
            className="qm-symbol-search"
            value={query}
            placeholder={t('sketches.symbols.search')}
            aria-label={t('sketches.symbols.search')}
            onChange={(event) => setQuery(event.target.value)}
          />
        </div>
        <p className="qm-symbol-hint">{t(`sketches.symbols.styleHint.${style}`)}</p>
        {categories.length === 0 ? (
          <p className="qm-symbol-empty">{t('sketches.symbols.noMatch')}</p>
        ) : (
          categories.map((category) => (
            <section key={category.id} className="qm-symbol-category" data-category={category.id}>
              <h3>{t(`sketches.symbols.categories.${category.id}`)}</h3>
              <div className="qm-symbol-grid">
                {category.kinds.map((kind) => {
                  const name = t(`sketches.symbols.kinds.${kind}`);
                  return (
                    <button
                      key={kind}
                      type="button"
                      className={`qm-symbol-tile${kind === currentKind ? ' is-current' : ''}`}
                      title={name}
                      aria-pressed={kind === currentKind}
                      onClick={() => onPick({ kind: style === 'line' ? 'symbol' : 'icon', id: kind })}
                    >
                      {style === 'line' ? (
                        <svg width={40} height={40} viewBox="0 0 1 1" aria-hidden>
                          <path d={symbolOutlinePath(kind, { x: 0, y: 0, w: 1, h: 1 })} fill="none" stroke="currentColor" strokeWidth={0.05} strokeLinecap="round" strokeLinejoin="round" />
                        </svg>
                      ) : (
                        <img src={sketchIconDataUrl(kind)} width={40} height={40} alt="" />
                      )}
                      <span className="qm-symbol-name">{name}</span>
                    </button>
                  );
                })}
              </div>
            </section>
          ))
        )}
        <hr />
        <section className="qm-symbol-category qm-symbol-own">
          <div className="qm-symbol-own-head">
            <h3>{t('sketches.symbols.ownTitle')}</h3>
            <button type="button" className="qm-sketch-export-button" onClick={onImport}>
              <Upload size={14} aria-hidden />
              {t('sketches.symbols.import')}
            </button>
          </div>
          {own.length === 0 ? (
            <p className="qm-symbol-empty">{t('sketches.symbols.ownEmpty')}</p>
          ) : ownShown.length === 0 ? (
            <p className="qm-symbol-empty">{t('sketches.symbols.noMatch')}</p>
          ) : (
            <div className="qm-symbol-grid">
              {ownShown.map((asset) => {
                const symbol = asset.sketchSymbol!;
                const chosen = current.kind === 'customSymbol' && current.id === asset.id;
                return (
                  <button
                    key={asset.id}
                    type="button"
                    className={`qm-symbol-tile${chosen ? ' is-current' : ''}`}
                    title={asset.name}
                    aria-pressed={chosen}
                    onClick={() => onPick({ kind: 'customSymbol', id: asset.id })}
                  >
                    <svg width={40} height={40} viewBox={symbol.viewBox.join(' ')} aria-hidden>
                      {symbol.paths.map((d, i) => (
                        <path key={i} d={d} fill="none" stroke="currentColor" strokeWidth={1.5} vectorEffect="non-scaling-stroke" strokeLinecap="round" strokeLinejoin="round" />
                      ))}
                    </svg>
                    <span className="qm-symbol-name">{asset.name}</span>
                  </button>
                );
              })}
            </div>
          )}
        </section>
      </div>
    </Modal>
  );
}

export interface SymbolImportDeps {
  readText(asset: Asset): Promise<string>;
  /** False once another project (or another opening of it) has replaced the one the import began in. */
  stillOpen(): boolean;
  store(assetId: string, symbol: NonNullable<Asset['sketchSymbol']>): void;
}

/** Reads the asset's SVG into outlines stored on the asset; a symbol never lands on another project's asset. */
export async function importSketchSymbol(asset: Asset, deps: SymbolImportDeps): Promise<'done' | 'failed' | 'dropped'> {
  let text: string;
  try {
    text = await deps.readText(asset);
  } catch {
    return deps.stillOpen() ? 'failed' : 'dropped';
  }
  if (!deps.stillOpen()) return 'dropped';
  const symbol = parseSvgSymbol(text);
  if (!symbol) return 'failed';
  deps.store(asset.id, symbol);
  return 'done';
}
