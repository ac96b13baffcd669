/**
 * The settings page: every control writes through the settings store at
 * once (the store clamps and saves); there is no save button. Shown beside
 * an open project as the "settings" view, and from the launcher on its own
 * with "Back to projects".
 */
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { GAME_ENGINES, isEngineEnabled } from '@/lib/export/engines';
import { AI_FEATURES, CLOUD_PROVIDERS, type AiConnectionRef, type CloudProvider } from '@/lib/settings/types';
import { APP_VERSION } from '@/lib/telemetry/usage';
import { checkForUpdates, latestReleaseUrl, releasesPageUrl, RELEASES_API, type UpdateCheckResult } from '@/lib/settings/updateCheck';
import { gitTrustedRepositories, gitWithdrawRepositoryTrust } from '@/lib/git/commands';
import { isDesktopShell, openExternalUrl } from '@/platform';
import { useSettingsStore } from '@/stores/settingsStore';
import { useUiStore } from '@/stores/uiStore';
import { LOCAL_AI_RUNTIMES, runtimesForKind, type LocalRuntimeLink } from '@/lib/ai/localRuntimes';
import { ModelDropdown } from '@/components/ai/ModelDropdown';
import { useProfileModels } from './profileModels';
import { FeatureModelPicker } from '@/components/ai/FeatureModelPicker';
import { hasCredentialStore } from '@/lib/secrets/secrets';
import { McpServersSection } from './McpServersSection';
import './settings.css';

export const SETTINGS_TABS = ['general', 'appearance', 'flow', 'templatesExport', 'ai'] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

/** Cloud add buttons in the page's order (the store's provider list is ordered for its own use). */
const CLOUD_ORDER: readonly CloudProvider[] = ['openai', 'anthropic', 'gemini', 'deepseek', 'groq', 'openrouter', 'mistral'];

const isTab = (value: unknown): value is SettingsTab => typeof value === 'string' && (SETTINGS_TABS as readonly string[]).includes(value);

function Section({ title, subtitle, children }: { title: string; subtitle?: string; children: ReactNode }) {
  return (
    <section className="qm-settings-section">
      <h3>{title}</h3>
      {subtitle ? <p className="qm-settings-hint">{subtitle}</p> : null}
      {children}
    </section>
  );
}

function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <label className="qm-settings-field">
      <span className="qm-settings-label">{label}</span>
      {children}
      {hint ? <span className="qm-settings-hint">{hint}</span> : null}
    </label>
  );
}

function Check({ label, hint, checked, onChange }: { label: string; hint?: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="qm-settings-check">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>
        <span className="qm-settings-label">{label}</span>
        {hint ? <span className="qm-settings-hint">{hint}</span> : null}
      </span>
    </label>
  );
}

/**
 * A number field that keeps what is typed and hands the store each value in
 * range at once; the store clamps the rest when the field is left (an emptied
 * field becomes the minimum then), never while the writer is typing.
 */
function NumberField({ value, min, max, disabled, onChange, label }: { value: number; min: number; max: number; disabled?: boolean; onChange: (v: number) => void; label: string }) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft === null) return;
    onChange(Number(draft));
    setDraft(null);
  };
  return (
    <Field label={label}>
      <input
        type="number"
        min={min}
        max={max}
        step={1}
        value={draft ?? value}
        disabled={disabled}
        onChange={(e) => {
          const text = e.target.value;
          setDraft(text);
          const n = Number(text);
          if (text.trim() !== '' && Number.isFinite(n) && n >= min && n <= max) onChange(n);
        }}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === 'Enter') commit();
        }}
      />
    </Field>
  );
}

/** Test builds may point the check at a local fake release service. */
function releasesApi(): string {
  const override = import.meta.env.VITE_QM_TEST ? (globalThis as { __qmTestReleasesApi?: unknown }).__qmTestReleasesApi : undefined;
  return typeof override === 'string' && override !== '' ? override : RELEASES_API;
}

function UpdatesBox() {
  const { t } = useTranslation();
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const check = async () => {
    setChecking(true);
    try {
      setResult(await checkForUpdates(APP_VERSION, fetch, latestReleaseUrl(releasesApi())));
    } finally {
      setChecking(false);
    }
  };
  let status = t('settings.updates.notChecked');
  if (result?.kind === 'noRelease') status = t('settings.updates.noRelease');
  if (result?.kind === 'error') status = t('settings.updates.error', { message: result.message });
  if (result?.kind === 'current') status = t('settings.updates.current', { version: result.version });
  if (result?.kind === 'available') status = t('settings.updates.available', { name: result.name });
  const releaseUrl = result?.kind === 'available' || result?.kind === 'current' ? result.url : releasesPageUrl();
  return (
    <Section title={t('settings.updates.title')} subtitle={t('settings.updates.subtitle')}>
      <p>{t('settings.updates.currentVersion', { version: APP_VERSION })}</p>
      <div className="qm-settings-row">
        <button type="button" className="qm-button" disabled={checking} onClick={() => void check()}>
          {checking ? t('settings.updates.checking') : t('settings.updates.checkNow')}
        </button>
        <button type="button" className="qm-button" onClick={() => void openExternalUrl(releaseUrl).catch(() => {})}>
          {result?.kind === 'available' ? t('settings.updates.download') : t('settings.updates.openReleases')}
        </button>
      </div>
      <p className="qm-settings-status" data-testid="update-status">{status}</p>
    </Section>
  );
}

/** The repositories whose own programs git may run; each can be withdrawn. Desktop only. */
function TrustedRepositoriesBox() {
  const { t } = useTranslation();
  const [keys, setKeys] = useState<string[] | null>(null);
  const reload = useCallback(() => {
    gitTrustedRepositories().then(setKeys, () => setKeys(null));
  }, []);
  useEffect(reload, [reload]);
  if (!isDesktopShell() || keys === null) return null;
  return (
    <Section title={t('repositoryTrust.settingsTitle')} subtitle={t('repositoryTrust.settingsSubtitle')}>
      {keys.length === 0 ? <p className="qm-settings-hint">{t('repositoryTrust.settingsEmpty')}</p> : null}
      <ul className="qm-trusted-repositories" data-testid="trusted-repositories">
        {keys.map((key) => (
          <li key={key}>
            <code>{key.replace(/\/\.git$/, '')}</code>
            <button
              type="button"
              className="qm-button"
              onClick={() => {
                gitWithdrawRepositoryTrust(key).then(reload, (error) => console.error(error));
              }}
            >
              {t('repositoryTrust.withdraw')}
            </button>
          </li>
        ))}
      </ul>
    </Section>
  );
}

function GeneralTab() {
  const { t } = useTranslation();
  const settings = useSettingsStore((s) => s.settings);
  const update = useSettingsStore((s) => s.updateSettings);
  return (
    <>
      <Section title={t('settings.general.title')} subtitle={t('settings.general.subtitle')}>
        <Field label={t('settings.general.language')}>
          <select value={settings.language} onChange={(e) => update({ language: e.target.value as typeof settings.language })}>
            <option value="en">{t('settings.general.languages.en')}</option>
            <option value="hu">{t('settings.general.languages.hu')}</option>
          </select>
        </Field>
        <Field label={t('settings.general.theme')}>
          <select value={settings.theme} onChange={(e) => update({ theme: e.target.value as typeof settings.theme })}>
            {(['dark', 'light', 'system'] as const).map((theme) => (
              <option key={theme} value={theme}>
                {t(`settings.general.themes.${theme}`)}
              </option>
            ))}
          </select>
        </Field>
        <Check
          label={t('settings.general.anonymousUsageAnalytics')}
          hint={t('settings.general.anonymousUsageAnalyticsHint')}
          checked={settings.anonymousUsageAnalytics}
          onChange={(v) => update({ anonymousUsageAnalytics: v })}
        />
        <Check
          label={t('settings.general.openLastProjectOnStartup')}
          hint={t('settings.general.openLastProjectOnStartupHint')}
          checked={settings.openLastProjectOnStartup}
          onChange={(v) => update({ openLastProjectOnStartup: v })}
        />
      </Section>
      <Section title={t('autosave.title')} subtitle={t('autosave.settingsHint')}>
        <Check label={t('autosave.enabled')} checked={settings.autosaveEnabled} onChange={(v) => update({ autosaveEnabled: v })} />
        <NumberField
          label={t('autosave.delay')}
          value={settings.autosaveDelayMinutes}
          min={1}
          max={30}
          disabled={!settings.autosaveEnabled}
          onChange={(v) => update({ autosaveDelayMinutes: v })}
        />
      </Section>
      <Section title={t('remoteGitCheck.title')} subtitle={t('remoteGitCheck.settingsHint')}>
        <Check label={t('remoteGitCheck.enabled')} checked={settings.remoteGitCheckEnabled} onChange={(v) => update({ remoteGitCheckEnabled: v })} />
        <NumberField
          label={t('remoteGitCheck.interval')}
          value={settings.remoteGitCheckIntervalMinutes}
          min={1}
          max={60}
          disabled={!settings.remoteGitCheckEnabled}
          onChange={(v) => update({ remoteGitCheckIntervalMinutes: v })}
        />
      </Section>
      <TrustedRepositoriesBox />
      <UpdatesBox />
    </>
  );
}

function Segmented<T extends string>({ value, options, label, onChange }: { value: T; options: readonly { value: T; label: string }[]; label: string; onChange: (v: T) => void }) {
  return (
    <div className="qm-settings-segmented" role="group" aria-label={label}>
      {options.map((o) => (
        <button key={o.value} type="button" className={`qm-button${o.value === value ? ' qm-button-primary' : ''}`} aria-pressed={o.value === value} onClick={() => onChange(o.value)}>
          {o.label}
        </button>
      ))}
    </div>
  );
}

function AppearanceTab() {
  const { t } = useTranslation();
  const appearance = useSettingsStore((s) => s.settings.appearance);
  const update = useSettingsStore((s) => s.updateAppearanceSettings);
  const sizes = (['small', 'normal', 'large'] as const).map((v) => ({ value: v, label: t(`settings.appearance.textSizes.${v}`) }));
  const rows = [
    { key: 'uiDensity', label: t('settings.appearance.uiDensity'), hint: t('settings.appearance.uiDensityHint'), options: (['compact', 'comfortable', 'spacious'] as const).map((v) => ({ value: v, label: t(`settings.appearance.densities.${v}`) })) },
    { key: 'baseTextSize', label: t('settings.appearance.baseTextSize'), hint: t('settings.appearance.baseTextSizeHint'), options: sizes },
    { key: 'editorTextSize', label: t('settings.appearance.editorTextSize'), hint: t('settings.appearance.editorTextSizeHint'), options: sizes },
  ] as const;
  return (
    <Section title={t('settings.appearance.title')} subtitle={t('settings.appearance.subtitle')}>
      {rows.map((row) => (
        <div key={row.key} className="qm-settings-field">
          <span className="qm-settings-label">{row.label}</span>
          <span className="qm-settings-hint">{row.hint}</span>
          <Segmented
            label={row.label}
            value={appearance[row.key] as string}
            options={row.options as readonly { value: string; label: string }[]}
            onChange={(v) => update({ [row.key]: v })}
          />
        </div>
      ))}
    </Section>
  );
}

function FlowTab() {
  const { t } = useTranslation();
  const flow = useSettingsStore((s) => s.settings.flow);
  const update = useSettingsStore((s) => s.updateFlowSettings);
  const modifier = (m: string) => t(`settings.flow.modifiers.${m}` as 'settings.flow.modifiers.ctrl');
  return (
    <Section title={t('settings.flow.title')} subtitle={t('settings.flow.subtitle')}>
      <Field label={t('settings.flow.cardImagePreview')} hint={t('settings.flow.cardImagePreviewHint')}>
        <span className="qm-settings-row">
          <input type="range" min={48} max={512} step={8} value={flow.cardImagePreviewPx} onChange={(e) => update({ cardImagePreviewPx: Number(e.target.value) })} />
          <span>{flow.cardImagePreviewPx}px</span>
        </span>
      </Field>
      <Field label={t('settings.flow.undoHistoryLimit')} hint={t('settings.flow.undoHistoryLimitHint')}>
        <span className="qm-settings-row">
          <input type="range" min={1} max={256} step={1} value={flow.undoHistoryLimit} onChange={(e) => update({ undoHistoryLimit: Number(e.target.value) })} />
          <span>{flow.undoHistoryLimit}</span>
        </span>
      </Field>
      <Field label={t('settings.flow.aiChatContextModifier')} hint={t('settings.flow.aiChatContextModifierHint')}>
        <select value={flow.aiChatContextModifier} onChange={(e) => update({ aiChatContextModifier: e.target.value as typeof flow.aiChatContextModifier })}>
          {['ctrl', 'alt', 'shift', 'meta'].map((m) => <option key={m} value={m}>{modifier(m)}</option>)}
        </select>
      </Field>
      <Check label={t('settings.flow.leftClickMovesNodes')} hint={t('settings.flow.leftClickMovesNodesHint')} checked={flow.leftClickMovesNodes} onChange={(v) => update({ leftClickMovesNodes: v })} />
      <Field label={t('settings.flow.canvasDragModifier')} hint={t('settings.flow.canvasDragModifierHint')}>
        <select value={flow.canvasDragModifier} onChange={(e) => update({ canvasDragModifier: e.target.value as typeof flow.canvasDragModifier })}>
          {['alt', 'ctrl', 'shift', 'meta', 'middle'].map((m) => <option key={m} value={m}>{modifier(m)}</option>)}
        </select>
      </Field>
      <Field label={t('settings.flow.canvasScroll')} hint={t('settings.flow.canvasScrollHint')}>
        <select value={flow.canvasScroll} onChange={(e) => update({ canvasScroll: e.target.value as typeof flow.canvasScroll })}>
          <option value="zoom">{t('settings.flow.canvasScrolls.zoom')}</option>
          <option value="pan">{t('settings.flow.canvasScrolls.pan')}</option>
        </select>
      </Field>
      <Check label={t('settings.flow.sharpFlowEdges')} hint={t('settings.flow.sharpFlowEdgesHint')} checked={flow.sharpFlowEdges} onChange={(v) => update({ sharpFlowEdges: v })} />
      <Check label={t('settings.flow.edgeDirectionAnimation')} hint={t('settings.flow.edgeDirectionAnimationHint')} checked={flow.edgeDirectionAnimation} onChange={(v) => update({ edgeDirectionAnimation: v })} />
      <Check label={t('settings.flow.smartCardLayout')} hint={t('settings.flow.smartCardLayoutHint')} checked={flow.smartCardLayout} onChange={(v) => update({ smartCardLayout: v })} />
      <Field label={t('settings.flow.defaultNoteVisibility')} hint={t('settings.flow.defaultNoteVisibilityHint')}>
        <select value={flow.defaultNoteVisibility} onChange={(e) => update({ defaultNoteVisibility: e.target.value as typeof flow.defaultNoteVisibility })}>
          <option value="private">{t('settings.flow.noteVisibility.private')}</option>
          <option value="public">{t('settings.flow.noteVisibility.public')}</option>
        </select>
      </Field>
    </Section>
  );
}

function TemplatesExportTab() {
  const { t } = useTranslation();
  const defaults = useSettingsStore((s) => s.settings.exportDefaults);
  const update = useSettingsStore((s) => s.updateExportDefaultSettings);
  return (
    <>
      <Section title={t('settings.templatesExport.engineDefaultsTitle')} subtitle={t('settings.templatesExport.engineDefaultsSubtitle')}>
        <Field label={t('settings.templatesExport.defaultEngineTarget')} hint={t('settings.templatesExport.defaultEngineTargetHint')}>
          <select value={defaults.engineTarget} onChange={(e) => isEngineEnabled(e.target.value) && update({ engineTarget: e.target.value as typeof defaults.engineTarget })}>
            {GAME_ENGINES.map((engine) => {
              const name = t(`settings.templatesExport.engineTargets.${engine}`);
              const enabled = isEngineEnabled(engine);
              return (
                <option key={engine} value={engine} disabled={!enabled}>
                  {enabled ? name : `${name} — ${t('engineExport.comingSoon')}`}
                </option>
              );
            })}
          </select>
        </Field>
      </Section>
      <Section title={t('settings.templatesExport.dialogueDefaultsTitle')} subtitle={t('settings.templatesExport.dialogueDefaultsSubtitle')}>
        <Field label={t('settings.templatesExport.defaultDialogueFormat')} hint={t('settings.templatesExport.defaultDialogueFormatHint')}>
          <select value={defaults.dialogueFormat} onChange={(e) => update({ dialogueFormat: e.target.value as typeof defaults.dialogueFormat })}>
            {(['csv', 'markdown', 'json', 'jsonl'] as const).map((f) => <option key={f} value={f}>{t(`settings.templatesExport.dialogueFormats.${f}`)}</option>)}
          </select>
        </Field>
      </Section>
      <Section title={t('settings.templatesExport.templatePacksTitle')} subtitle={t('settings.templatesExport.templatePacksSubtitle')}>
        <div className="qm-settings-row">
          <button type="button" className="qm-button" disabled>{t('settings.templatesExport.importTemplatePack')}</button>
          <button type="button" className="qm-button" disabled>{t('settings.templatesExport.exportTemplatePack')}</button>
        </div>
      </Section>
    </>
  );
}

/**
 * A profile's default model over the model-list seam: the stored model is
 * offered first when the list lacks it; a choice is written at once.
 */
function ProfileModelPicker({ connection, value, onSelect }: { connection: AiConnectionRef; value: string; onSelect: (model: string) => void }) {
  const { t } = useTranslation();
  const list = useProfileModels(connection);
  const options = list.models.map((m) => ({ value: m.id, label: m.name?.trim() || m.id }));
  if (value.trim() !== '' && !options.some((o) => o.value === value)) options.unshift({ value, label: value });
  const shownLabel = value.trim() === '' ? t('ai.settings.selectModel') : options.find((o) => o.value === value)?.label ?? value;
  return (
    <div className="qm-settings-field">
      <span className="qm-settings-label">{t('ai.settings.defaultModel')}</span>
      <span className="qm-settings-row">
        <ModelDropdown
          variant="field"
          title={t('ai.settings.defaultModel')}
          options={options}
          selectedValue={value}
          displayLabel={shownLabel}
          loading={list.loading}
          loadingLabel={t('ai.settings.loadingModels')}
          disabled={options.length === 0 && !list.loading}
          onSelect={onSelect}
        />
        <button type="button" className="qm-button" disabled={!list.refresh || list.loading} onClick={() => list.refresh?.()}>
          {t('ai.settings.refreshModels')}
        </button>
      </span>
      {list.error === 'failed' ? <span className="qm-settings-hint">{t('ai.settings.modelsFetchFailed')}</span> : null}
      {list.error === 'empty' && !list.loading ? <span className="qm-settings-hint">{t('ai.settings.modelsFetchEmpty')}</span> : null}
    </div>
  );
}

function DownloadLinks({ runtimes }: { runtimes: readonly LocalRuntimeLink[] }) {
  const { t } = useTranslation();
  return (
    <div className="qm-settings-row">
      {runtimes.map((d) => (
        <button key={d.id} type="button" className="qm-button" onClick={() => void openExternalUrl(d.downloadUrl).catch(() => {})}>
          {t(d.nameKey as 'ai.settings.downloads.ollama.name')}
        </button>
      ))}
    </div>
  );
}

/**
 * Which profiles' last typed key the credential store refused. Only the
 * answer to the latest edit of a field counts; an older one that arrives
 * late never replaces it.
 */
function useKeyRefusals() {
  const [refused, setRefused] = useState<Record<string, boolean>>({});
  const latest = useRef(new Map<string, number>());
  const track = useCallback((profileId: string, saved: Promise<boolean>) => {
    const ticket = (latest.current.get(profileId) ?? 0) + 1;
    latest.current.set(profileId, ticket);
    void saved
      .catch(() => false)
      .then((kept) => {
        if (latest.current.get(profileId) !== ticket) return;
        setRefused((r) => (r[profileId] === !kept ? r : { ...r, [profileId]: !kept }));
      });
  }, []);
  return { refused, track };
}

function AiTab() {
  const { t } = useTranslation();
  const { refused, track } = useKeyRefusals();
  const ai = useSettingsStore((s) => s.settings.ai);
  const store = useSettingsStore.getState;
  const showFeatures = ai.cloudProfiles.some((p) => p.apiKey.trim() !== '') || ai.localProfiles.length > 0;
  return (
    <Section title={t('ai.settings.title')} subtitle={t(hasCredentialStore() ? 'ai.settings.subtitle' : 'ai.settings.subtitleBrowser')}>
      <h4>{t('ai.settings.cloudProfiles')}</h4>
      <div className="qm-settings-row qm-settings-wrap">
        {CLOUD_ORDER.filter((p) => (CLOUD_PROVIDERS as readonly string[]).includes(p)).map((provider) => (
          <button key={provider} type="button" className="qm-button" onClick={() => store().addCloudProfile(provider)}>
            {t(`ai.settings.providers.${provider}`)}
          </button>
        ))}
      </div>
      {ai.cloudProfiles.length === 0 ? <p className="qm-settings-hint">{t('ai.settings.noCloudProfiles')}</p> : null}
      {ai.cloudProfiles.map((profile) => (
        <div key={profile.id} className="qm-settings-card" data-profile={profile.id}>
          <div className="qm-settings-row">
            <strong>{t(`ai.settings.providers.${profile.provider}`)}</strong>
            <button type="button" className="qm-button" onClick={() => store().removeCloudProfile(profile.id)}>{t('ai.settings.removeProfile')}</button>
          </div>
          <Field label={t('ai.settings.profileLabel')}>
            <input value={profile.label} onChange={(e) => void store().updateCloudProfile(profile.id, { label: e.target.value })} />
          </Field>
          <Field label={t('ai.settings.apiKey')}>
            <input
              type="password"
              autoComplete="off"
              value={profile.apiKey}
              placeholder={t(`ai.settings.apiKeyPlaceholder.${profile.provider}`)}
              onChange={(e) => track(profile.id, store().updateCloudProfile(profile.id, { apiKey: e.target.value }))}
            />
          </Field>
          {refused[profile.id] ? <p className="qm-settings-error" role="alert">{t('ai.settings.apiKeyRefused')}</p> : null}
          <ProfileModelPicker connection={{ type: 'cloud', profileId: profile.id }} value={profile.defaultModel} onSelect={(model) => void store().updateCloudProfile(profile.id, { defaultModel: model })} />
        </div>
      ))}

      <h4>{t('ai.settings.localProfiles')}</h4>
      <div className="qm-settings-row">
        <button type="button" className="qm-button" onClick={() => store().addLocalProfile('ollama')}>{t('ai.settings.localKinds.ollama')}</button>
        <button type="button" className="qm-button" onClick={() => store().addLocalProfile('openai_compatible')}>{t('ai.settings.localKinds.openai_compatible')}</button>
      </div>
      <div className="qm-settings-card">
        <strong>{t('ai.settings.downloads.title')}</strong>
        {LOCAL_AI_RUNTIMES.map((d) => (
          <div key={d.id} className="qm-settings-download">
            <span className="qm-settings-label">{t(d.nameKey as 'ai.settings.downloads.ollama.name')}</span>
            <span className="qm-settings-hint">{t(d.descriptionKey as 'ai.settings.downloads.ollama.description')}</span>
            <span className="qm-settings-row">
              <button type="button" className="qm-button" onClick={() => void openExternalUrl(d.downloadUrl).catch(() => {})}>{t('ai.settings.downloads.downloadApp')}</button>
              {d.modelLibraryUrl ? (
                <button type="button" className="qm-button" onClick={() => void openExternalUrl(d.modelLibraryUrl as string).catch(() => {})}>{t('ai.settings.downloads.browseModels')}</button>
              ) : null}
            </span>
          </div>
        ))}
      </div>
      {ai.localProfiles.length === 0 ? <p className="qm-settings-hint">{t('ai.settings.noLocalProfiles')}</p> : null}
      {ai.localProfiles.map((profile) => (
        <div key={profile.id} className="qm-settings-card" data-profile={profile.id}>
          <div className="qm-settings-row">
            <strong>{t(`ai.settings.localKinds.${profile.kind}`)}</strong>
            <button type="button" className="qm-button" onClick={() => store().removeLocalProfile(profile.id)}>{t('ai.settings.removeProfile')}</button>
          </div>
          <Field label={t('ai.settings.profileLabel')}>
            <input value={profile.label} onChange={(e) => void store().updateLocalProfile(profile.id, { label: e.target.value })} />
          </Field>
          <Field label={t('ai.settings.baseUrl')}>
            <input
              value={profile.baseUrl}
              placeholder={profile.kind === 'ollama' ? 'http://localhost:11434' : 'http://localhost:1234/v1'}
              onChange={(e) => void store().updateLocalProfile(profile.id, { baseUrl: e.target.value })}
            />
          </Field>
          {profile.kind === 'openai_compatible' ? (
            <Field label={t('ai.settings.localApiKeyOptional')}>
              <input type="password" autoComplete="off" value={profile.apiKey ?? ''} onChange={(e) => track(profile.id, store().updateLocalProfile(profile.id, { apiKey: e.target.value }))} />
            </Field>
          ) : null}
          {profile.kind === 'openai_compatible' && refused[profile.id] ? (
            <p className="qm-settings-error" role="alert">{t('ai.settings.apiKeyRefused')}</p>
          ) : null}
          <ProfileModelPicker connection={{ type: 'local', profileId: profile.id }} value={profile.defaultModel} onSelect={(model) => void store().updateLocalProfile(profile.id, { defaultModel: model })} />
          <DownloadLinks runtimes={runtimesForKind(profile.kind)} />
        </div>
      ))}
      <Check
        label={t('ai.settings.fetchModelsOnStartup')}
        hint={t('ai.settings.fetchModelsOnStartupHint')}
        checked={ai.fetchModelsOnStartup !== false}
        onChange={(v) => store().updateAiSettings({ fetchModelsOnStartup: v })}
      />
      <p className="qm-settings-hint">{t('ai.settings.catalogHint')}</p>
      <div className="qm-settings-card" data-testid="feature-models">
        <strong>{t('ai.settings.featureModelsTitle')}</strong>
        <span className="qm-settings-hint">{t('ai.settings.featureModelsHint')}</span>
        {showFeatures ? (
          AI_FEATURES.map((feature, index) => (
            <div key={feature} className="qm-settings-feature">
              <span>
                <span className="qm-settings-label">{t(`ai.settings.features.${feature}`)}</span>
                {index >= 3 ? <span className="qm-settings-hint">{t('ai.settings.featurePlanned')}</span> : null}
              </span>
              <FeatureModelPicker feature={feature} />
            </div>
          ))
        ) : (
          <p className="qm-settings-hint">{t('ai.settings.featureModelsNone')}</p>
        )}
      </div>
      <p className="qm-settings-hint">{t('ai.settings.localHint')}</p>
      <McpServersSection />
    </Section>
  );
}

const TAB_PAGES: Record<SettingsTab, () => ReactNode> = {
  general: GeneralTab,
  appearance: AppearanceTab,
  flow: FlowTab,
  templatesExport: TemplatesExportTab,
  ai: AiTab,
};

export function SettingsPage({ standalone = false, onBack }: { standalone?: boolean; onBack?: () => void }) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<SettingsTab>(() => {
    const initial = useUiStore.getState().settingsInitialTab;
    return isTab(initial) ? initial : 'general';
  });
  useEffect(() => {
    useUiStore.getState().clearSettingsInitialTab();
  }, []);
  const reset = () => {
    if (window.confirm(t('settings.resetConfirm'))) useSettingsStore.getState().resetSettings();
  };
  const Tab = TAB_PAGES[tab];
  return (
    <div className={`qm-settings${standalone ? ' qm-settings-standalone' : ''}`} data-testid="settings-page">
      <header className="qm-settings-header">
        <div>
          {standalone && onBack ? (
            <button type="button" className="qm-button" onClick={onBack}>{t('settings.backToLauncher')}</button>
          ) : null}
          <h2>{t('settings.title')}</h2>
          <p className="qm-settings-hint">{t('settings.subtitle')}</p>
        </div>
        <button type="button" className="qm-button" onClick={reset}>{t('settings.reset')}</button>
      </header>
      <div className="qm-settings-body">
        <nav className="qm-settings-nav" aria-label={t('settings.navLabel')}>
          {SETTINGS_TABS.map((id) => (
            <button key={id} type="button" className={`qm-settings-tab${id === tab ? ' qm-settings-tab-active' : ''}`} aria-current={id === tab ? 'page' : undefined} onClick={() => setTab(id)}>
              {t(`settings.tabs.${id}`)}
            </button>
          ))}
        </nav>
        <div className="qm-settings-content">
          <div className="qm-settings-scroll qm-density-scope">
            <Tab />
          </div>
          <p className="qm-settings-hint qm-settings-storage">{t('settings.storageHint')}</p>
        </div>
      </div>
    </div>
  );
}

export function StandaloneSettingsPage({ onBack }: { onBack: () => void }) {
  return <SettingsPage standalone onBack={onBack} />;
}
