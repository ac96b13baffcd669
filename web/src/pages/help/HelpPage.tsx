/**
 * The help screen: the built-in manual in a frame, the MCP setup guide, the
 * about box, the licence and the changelog. Its only state is the selected
 * tab, which starts on the manual every time the page is shown.
 */
import { useCallback, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { BookOpen, History, Info, Plug, Scale } from 'lucide-react';
import logoUrl from '@/assets/QM_logo.png';
import { changelogForLanguage } from '@/i18n/changelog';
import { APP_VERSION } from '@/lib/telemetry/usage';
import { openExternalUrl } from '@/platform/opener';
import {
  AI_MANUAL_PATH,
  MANUAL_START_PATH,
  ONLINE_MANUAL_URL,
  openUserManual,
  takeOverExternalLinks,
} from './openUserManual';
import './help.css';

const TABS = [
  { id: 'manual', labelKey: 'help.tabs.manual', Icon: BookOpen },
  { id: 'mcp', labelKey: 'help.tabs.mcp', Icon: Plug },
  { id: 'about', labelKey: 'help.tabs.about', Icon: Info },
  { id: 'license', labelKey: 'help.tabs.license', Icon: Scale },
  { id: 'changelog', labelKey: 'help.tabs.changelog', Icon: History },
] as const;
type TabId = (typeof TABS)[number]['id'];

export interface HelpPageProps {
  standalone?: boolean;
  onBack?: () => void;
}

export function HelpPage({ standalone = false, onBack }: HelpPageProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<TabId>('manual');
  return (
    <main className={standalone ? 'qm-help qm-help-standalone' : 'qm-help'} data-testid="help-page">
      {standalone && (
        <button type="button" className="qm-button qm-help-back" onClick={onBack}>
          {t('help.backToLauncher')}
        </button>
      )}
      <header className="qm-help-header">
        <h1>{t('help.title')}</h1>
        <p>{t('help.subtitle')}</p>
      </header>
      <div className="qm-help-box">
        <nav className="qm-help-tabs" role="tablist" aria-label={t('help.navLabel')}>
          {TABS.map(({ id, labelKey, Icon }) => (
            <button
              key={id}
              type="button"
              role="tab"
              id={`help-tab-${id}`}
              aria-selected={tab === id}
              aria-controls={`help-panel-${id}`}
              className={tab === id ? 'qm-help-tab qm-help-tab-active' : 'qm-help-tab'}
              onClick={() => setTab(id)}
            >
              <Icon size={16} aria-hidden />
              <span>{t(labelKey)}</span>
            </button>
          ))}
        </nav>
        <section className="qm-help-panel" role="tabpanel" id={`help-panel-${tab}`} aria-labelledby={`help-tab-${tab}`}>
          {tab === 'manual' && <ManualTab />}
          {tab === 'mcp' && <McpGuideTab />}
          {tab === 'about' && <AboutTab />}
          {tab === 'license' && <LicenseTab />}
          {tab === 'changelog' && <ChangelogTab />}
        </section>
      </div>
      <p className="qm-help-footer">
        <Info size={14} aria-hidden /> {t('help.footerHint')}
      </p>
    </main>
  );
}

export function StandaloneHelpPage({ onBack }: { onBack: () => void }) {
  return <HelpPage standalone onBack={onBack} />;
}

function ManualTab() {
  const { t } = useTranslation();
  // Every document the frame loads gets the link takeover: the manual's own
  // router swaps pages in place, but a full load brings a fresh document.
  const onFrameLoad = useCallback((event: React.SyntheticEvent<HTMLIFrameElement>) => {
    const doc = event.currentTarget.contentDocument;
    if (doc) takeOverExternalLinks(doc, openExternalUrl);
  }, []);
  return (
    <div className="qm-help-manual">
      <div className="qm-help-manual-head">
        <div>
          <h2>{t('help.userManual.title')}</h2>
          <p>{t('help.userManual.lead')}</p>
        </div>
        <div className="qm-help-actions">
          <button type="button" className="qm-button" onClick={() => void openUserManual(AI_MANUAL_PATH)}>
            {t('help.userManual.aiButton')}
          </button>
          <button type="button" className="qm-button" onClick={() => void openExternalUrl(ONLINE_MANUAL_URL)}>
            {t('help.userManual.onlineButton')}
          </button>
          <button type="button" className="qm-button qm-button-primary" onClick={() => void openUserManual()}>
            {t('help.userManual.openButton')}
          </button>
        </div>
      </div>
      <p className="qm-help-hint">{t('help.userManual.localHint')}</p>
      <iframe
        className="qm-help-frame"
        title={t('help.userManual.title')}
        src={new URL(MANUAL_START_PATH, globalThis.location.href).href}
        onLoad={onFrameLoad}
      />
    </div>
  );
}

const SERVER_PATH = '/usr/local/share/quillmark/mcp-server/index.js';
const PROJECT_PATH = '/home/yourname/Documents/MyGameProject';

function jsonSample(topKey: 'mcpServers' | 'servers'): string {
  const entry = { command: 'node', args: [SERVER_PATH], env: { QUILLMARK_PROJECT_PATH: PROJECT_PATH } };
  return JSON.stringify({ [topKey]: { quillmark: entry } }, null, 2);
}

const CODEX_SAMPLE = [
  '[mcp_servers.quillmark]',
  'command = "node"',
  `args = ["${SERVER_PATH}"]`,
  'enabled = true',
  '',
  '[mcp_servers.quillmark.env]',
  `QUILLMARK_PROJECT_PATH = "${PROJECT_PATH}"`,
  '# QUILLMARK_MCP_WRITE = "0"  # optional: read-only',
].join('\n');

function Code({ children }: { children: string }) {
  return <pre className="qm-help-code">{children}</pre>;
}

function Section({ n, title, children }: { n: number; title: string; children: ReactNode }) {
  return (
    <section className="qm-help-section">
      <h3>
        <span className="qm-help-step">{n}</span> {title}
      </h3>
      {children}
    </section>
  );
}

function McpGuideTab() {
  const { t } = useTranslation();
  const list = (key: string) => t(key, { returnObjects: true }) as unknown as string[];
  const tools = t('help.mcpGuide.tools', { returnObjects: true }) as unknown as { name: string; desc: string }[];
  const s = (key: string) => t(`help.mcpGuide.sections.${key}`);
  return (
    <div className="qm-help-mcp">
      <h2>{t('help.mcpGuide.title')}</h2>
      <p>{t('help.mcpGuide.lead')}</p>
      <p className="qm-help-warn">{t('help.mcpGuide.devWarn')}</p>
      <div className="qm-help-prereq">
        <h3>{t('help.mcpGuide.prerequisites.title')}</h3>
        <ul>
          {list('help.mcpGuide.prerequisites.items').map((item) => (
            <li key={item}>{item}</li>
          ))}
        </ul>
      </div>
      <Section n={1} title={s('serverPath.title')}>
        <p>{s('serverPath.body')}</p>
        <Code>{SERVER_PATH}</Code>
        <p className="qm-help-hint">{s('serverPath.pathHint')}</p>
        <p className="qm-help-note">{s('serverPath.note')}</p>
      </Section>
      <Section n={2} title={s('projectPath.title')}>
        <p>{s('projectPath.body')}</p>
        <Code>{`QUILLMARK_PROJECT_PATH=${PROJECT_PATH}`}</Code>
        <p className="qm-help-note">{s('projectPath.note')}</p>
      </Section>
      <Section n={3} title={s('cursor.title')}>
        <p>{s('cursor.configPath')}</p>
        <Code>{jsonSample('mcpServers')}</Code>
      </Section>
      <Section n={4} title={s('vscode.title')}>
        <p>{s('vscode.configPath')}</p>
        <Code>{jsonSample('servers')}</Code>
      </Section>
      <Section n={5} title={s('windsurf.title')}>
        <p>{s('windsurf.configPath')}</p>
        <Code>{jsonSample('mcpServers')}</Code>
      </Section>
      <Section n={6} title={s('codex.title')}>
        <p>{s('codex.body')}</p>
        <p>{s('codex.configPath')}</p>
        <Code>{CODEX_SAMPLE}</Code>
        <p className="qm-help-hint">{s('codex.cliHint')}</p>
        <p className="qm-help-note">{s('codex.formatsNote')}</p>
      </Section>
      <Section n={7} title={t('help.mcpGuide.sync.title')}>
        <ul>
          {list('help.mcpGuide.sync.items').map((item) => (
            <li key={item}>{item}</li>
          ))}
        </ul>
        <p className="qm-help-note">{t('help.mcpGuide.sync.autoConfig')}</p>
      </Section>
      <Section n={8} title={t('help.mcpGuide.toolsTitle')}>
        <table className="qm-help-tools">
          <thead>
            <tr>
              <th>{t('help.mcpGuide.toolsHeader.tool')}</th>
              <th>{t('help.mcpGuide.toolsHeader.purpose')}</th>
            </tr>
          </thead>
          <tbody>
            {tools.map((tool) => (
              <tr key={tool.name}>
                <td>
                  <code>{tool.name}</code>
                </td>
                <td>{tool.desc}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Section>
      <Section n={9} title={t('help.mcpGuide.tips.title')}>
        <ul>
          {list('help.mcpGuide.tips.items').map((item) => (
            <li key={item}>{item}</li>
          ))}
        </ul>
      </Section>
    </div>
  );
}

function AboutTab() {
  const { t } = useTranslation();
  return (
    <div className="qm-help-about">
      <img src={logoUrl} alt="" width={96} height={96} />
      <h2>{t('app.name')}</h2>
      <p className="qm-help-tagline">{t('app.tagline')}</p>
      <p className="qm-help-version">{t('app.version', { version: APP_VERSION })}</p>
      <p>{t('help.about.description')}</p>
    </div>
  );
}

function LicenseTab() {
  const { t } = useTranslation();
  return (
    <div>
      <h2>{t('help.license.title')}</h2>
      <p className="qm-help-hint">{t('help.license.subtitle')}</p>
      <pre className="qm-help-text">{t('help.license.body')}</pre>
    </div>
  );
}

function ChangelogTab() {
  const { t, i18n } = useTranslation();
  return (
    <div>
      <h2>{t('help.changelog.title')}</h2>
      <p className="qm-help-hint">{t('help.changelog.subtitle')}</p>
      <pre className="qm-help-text qm-help-changelog" data-testid="help-changelog">
        {changelogForLanguage(i18n.language)}
      </pre>
    </div>
  );
}
