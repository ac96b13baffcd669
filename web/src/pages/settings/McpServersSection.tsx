/**
 * "MCP servers" in the AI tab: the configured tool servers with their enable
 * switch, the stdio and HTTP forms, secrets that go to the credential store
 * (environment values, bearer token, OAuth tokens), the tool allowlist, the
 * features that may use a server, a connection test, removal and the import
 * of another editor's configuration. MCP runs only in the desktop shell; a
 * browser page shows why the section is empty.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isDesktopShell } from '@/platform';
import { getMcpEnvSecret } from '@/lib/secrets/secrets';
import { isServerLinkedToFeature } from '@/lib/mcp/mcpUse';
import {
  authChoice, dropUnusedMcpTokens, envNameProblem, hasMcpBearerToken, hasMcpOAuthToken, isToolAllowed,
  linesToList, namesToList, setMcpBearerToken, signInMcpOAuth, testMcpConnection, toggleAllowedTool,
  type McpAuthChoice, type McpTestResult,
} from '@/lib/mcp/mcpSetup';
import type { AiFeature, McpServerSettings } from '@/lib/settings/types';
import { useSettingsStore } from '@/stores/settingsStore';

/** The features that can call MCP tools. */
const MCP_FEATURES: readonly AiFeature[] = ['chat', 'dialogueCopilot', 'flowBuild'];

const store = useSettingsStore.getState;
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** A text area that keeps what is typed and hands the store a list. */
function ListField({ label, hint, value, toText, toList, onChange, testId }: {
  label: string; hint?: string; value: readonly string[]; testId: string;
  toText: (list: readonly string[]) => string; toList: (text: string) => string[]; onChange: (list: string[]) => void;
}) {
  const [text, setText] = useState(() => toText(value));
  const sent = useRef(value);
  useEffect(() => {
    // Another writer (an import, a reset) changed the list: show it.
    if (value !== sent.current) {
      sent.current = value;
      setText(toText(value));
    }
  }, [value, toText]);
  return (
    <label className="qm-settings-field">
      <span className="qm-settings-label">{label}</span>
      <textarea
        rows={Math.min(6, Math.max(2, text.split('\n').length))}
        value={text}
        data-testid={testId}
        onChange={(e) => {
          setText(e.target.value);
          const list = toList(e.target.value);
          sent.current = list;
          onChange(list);
        }}
      />
      {hint ? <span className="qm-settings-hint">{hint}</span> : null}
    </label>
  );
}

const linesText = (list: readonly string[]) => list.join('\n');
const namesText = (list: readonly string[]) => list.join(', ');

function EnvVariables({ server }: { server: McpServerSettings }) {
  const { t } = useTranslation();
  const [stored, setStored] = useState<Record<string, boolean>>({});
  const [values, setValues] = useState<Record<string, string>>({});
  const [newName, setNewName] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const names = server.envKeyNames;
  const namesKey = names.join('\n');

  useEffect(() => {
    let live = true;
    void Promise.all(names.map(async (name) => [name, ((await getMcpEnvSecret(server.id, name)) ?? '') !== ''] as const)).then((entries) => {
      if (live) setStored(Object.fromEntries(entries));
    });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [server.id, namesKey]);

  const saveValue = async (name: string) => {
    const value = values[name];
    if (value === undefined) return;
    try {
      await store().setMcpEnvKey(server.id, name, value);
      setFailed(null);
      setStored((s) => ({ ...s, [name]: value.trim() !== '' }));
      setValues((v) => {
        if (v[name] !== value) return v; // typed on meanwhile: keep it for the next save
        const next = { ...v };
        delete next[name];
        return next;
      });
    } catch (error) {
      setFailed(t('mcp.settings.secretFailed', { error: errorText(error) }));
    }
  };

  const add = () => {
    const why = envNameProblem(newName, names);
    if (why) {
      setProblem(t(`mcp.settings.envName.${why}`));
      return;
    }
    setProblem(null);
    store().updateMcpServer(server.id, { envKeyNames: [...names, newName.trim()] });
    setNewName('');
  };

  const remove = async (name: string) => {
    try {
      await store().setMcpEnvKey(server.id, name, '');
    } catch (error) {
      setFailed(t('mcp.settings.secretFailed', { error: errorText(error) }));
      return;
    }
    const current = useSettingsStore.getState().settings.ai.mcpServers.find((s) => s.id === server.id);
    if (current) store().updateMcpServer(server.id, { envKeyNames: current.envKeyNames.filter((n) => n !== name) });
  };

  return (
    <div className="qm-settings-field" data-testid="mcp-env">
      <span className="qm-settings-label">{t('mcp.settings.env')}</span>
      <span className="qm-settings-hint">{t('mcp.settings.envHint')}</span>
      {names.map((name) => (
        <div key={name} className="qm-settings-row qm-mcp-env-row">
          <code>{name}</code>
          <input
            type="password"
            autoComplete="off"
            aria-label={t('mcp.settings.envValue', { name })}
            data-env={name}
            value={values[name] ?? ''}
            placeholder={stored[name] ? t('mcp.settings.secretStored') : t('mcp.settings.secretMissing')}
            onChange={(e) => setValues((v) => ({ ...v, [name]: e.target.value }))}
            onBlur={() => void saveValue(name)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void saveValue(name);
            }}
          />
          <button type="button" className="qm-button" onClick={() => void remove(name)}>{t('mcp.settings.envRemove')}</button>
        </div>
      ))}
      <div className="qm-settings-row">
        <input
          value={newName}
          placeholder={t('mcp.settings.envNamePlaceholder')}
          aria-label={t('mcp.settings.envNamePlaceholder')}
          onChange={(e) => setNewName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') add();
          }}
        />
        <button type="button" className="qm-button" onClick={add}>{t('mcp.settings.envAdd')}</button>
      </div>
      {problem ? <p className="qm-settings-error" role="alert">{problem}</p> : null}
      {failed ? <p className="qm-settings-error" role="alert">{failed}</p> : null}
    </div>
  );
}

function HttpAuth({ server }: { server: McpServerSettings }) {
  const { t } = useTranslation();
  const auth = authChoice(server);
  const [token, setToken] = useState('');
  const [hasToken, setHasToken] = useState(false);
  const [signedIn, setSignedIn] = useState(false);
  const [signing, setSigning] = useState(false);
  const [message, setMessage] = useState<{ error: boolean; text: string } | null>(null);

  useEffect(() => {
    let live = true;
    void hasMcpBearerToken(server.id).then((v) => live && setHasToken(v));
    void hasMcpOAuthToken(server.id).then((v) => live && setSignedIn(v));
    return () => {
      live = false;
    };
  }, [server.id, auth]);

  const choose = async (choice: McpAuthChoice) => {
    store().updateMcpServer(server.id, { httpAuth: choice === 'none' ? undefined : choice });
    setMessage(null);
    try {
      await dropUnusedMcpTokens(server.id, choice);
    } catch (error) {
      setMessage({ error: true, text: t('mcp.settings.secretFailed', { error: errorText(error) }) });
    }
  };

  const saveToken = async () => {
    try {
      await setMcpBearerToken(server.id, token);
      setHasToken(token.trim() !== '');
      setToken('');
      setMessage(null);
    } catch (error) {
      setMessage({ error: true, text: t('mcp.settings.secretFailed', { error: errorText(error) }) });
    }
  };

  const signIn = async () => {
    const url = (server.url ?? '').trim();
    setSigning(true);
    setMessage({ error: false, text: t('mcp.settings.oauthWaiting') });
    try {
      const outcome = await signInMcpOAuth(server, () => {
        const now = useSettingsStore.getState().settings.ai.mcpServers.find((s) => s.id === server.id);
        return !!now && now.httpAuth === 'oauth' && (now.url ?? '').trim() === url;
      });
      if (outcome === 'signedIn') {
        setSignedIn(true);
        setMessage({ error: false, text: t('mcp.settings.oauthSignedIn') });
      } else {
        setMessage(null);
      }
    } catch (error) {
      setMessage({ error: true, text: t('mcp.settings.oauthFailed', { error: errorText(error) }) });
    } finally {
      setSigning(false);
    }
  };

  return (
    <>
      <label className="qm-settings-field">
        <span className="qm-settings-label">{t('mcp.settings.auth')}</span>
        <select value={auth} onChange={(e) => void choose(e.target.value as McpAuthChoice)} data-testid="mcp-auth">
          <option value="none">{t('mcp.settings.authNone')}</option>
          <option value="bearer">{t('mcp.settings.authBearer')}</option>
          <option value="oauth">{t('mcp.settings.authOAuth')}</option>
        </select>
      </label>
      {auth === 'bearer' ? (
        <label className="qm-settings-field">
          <span className="qm-settings-label">{t('mcp.settings.bearerToken')}</span>
          <input
            type="password"
            autoComplete="off"
            value={token}
            placeholder={hasToken ? t('mcp.settings.secretStored') : t('mcp.settings.secretMissing')}
            onChange={(e) => setToken(e.target.value)}
            onBlur={() => {
              if (token !== '') void saveToken();
            }}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void saveToken();
            }}
          />
          <span className="qm-settings-hint">{t('mcp.settings.bearerHint')}</span>
        </label>
      ) : null}
      {auth === 'oauth' ? (
        <div className="qm-settings-row">
          <button type="button" className="qm-button" disabled={signing || !(server.url ?? '').trim()} onClick={() => void signIn()}>
            {t('mcp.settings.oauthSignIn')}
          </button>
          <span className="qm-settings-hint">{signedIn ? t('mcp.settings.oauthSignedIn') : t('mcp.settings.oauthNotSignedIn')}</span>
        </div>
      ) : null}
      {message ? (
        <p className={message.error ? 'qm-settings-error' : 'qm-settings-hint'} role={message.error ? 'alert' : 'status'}>{message.text}</p>
      ) : null}
    </>
  );
}

type TestState = { running: true } | ({ running: false } & McpTestResult);

function ServerCard({ server }: { server: McpServerSettings }) {
  const { t } = useTranslation();
  const features = useSettingsStore((s) => s.settings.ai.features);
  const enabledIds = useSettingsStore((s) => s.settings.ai.mcpServers).filter((s) => s.enabled).map((s) => s.id);
  const [test, setTest] = useState<TestState | null>(null);
  const ticket = useRef(0);
  const update = (patch: Partial<Omit<McpServerSettings, 'id'>>) => store().updateMcpServer(server.id, patch);

  const runTest = async () => {
    const mine = ++ticket.current;
    setTest({ running: true });
    // The test reads the server as stored now, secrets included.
    const current = useSettingsStore.getState().settings.ai.mcpServers.find((s) => s.id === server.id) ?? server;
    const result = await testMcpConnection(current);
    if (ticket.current === mine) setTest({ running: false, ...result });
  };

  // A feature that lists no server uses every enabled one, so the last server
  // a feature uses cannot be unticked there.
  const links = MCP_FEATURES.map((feature) => {
    const ids = features[feature]?.mcpServerIds;
    const linked = isServerLinkedToFeature(ids, enabledIds, server.id);
    const count = enabledIds.filter((id) => isServerLinkedToFeature(ids, enabledIds, id)).length;
    return { feature, linked, last: linked && count === 1 };
  });

  const listedTools = test && !test.running && test.ok ? test.tools.map((tool) => tool.name) : [];

  return (
    <div className="qm-settings-card" data-mcp-server={server.id}>
      <div className="qm-settings-row">
        <label className="qm-settings-check">
          <input type="checkbox" checked={server.enabled} onChange={(e) => update({ enabled: e.target.checked })} aria-label={t('mcp.settings.enabled')} />
          <span className="qm-settings-label">{t('mcp.settings.enabled')}</span>
        </label>
        <strong className="qm-mcp-server-title">{server.label || t('mcp.settings.unnamed')}</strong>
        <button type="button" className="qm-button" onClick={() => void store().removeMcpServer(server.id)}>{t('mcp.settings.remove')}</button>
      </div>
      <label className="qm-settings-field">
        <span className="qm-settings-label">{t('mcp.settings.label')}</span>
        <input value={server.label} onChange={(e) => update({ label: e.target.value })} />
      </label>
      <label className="qm-settings-field">
        <span className="qm-settings-label">{t('mcp.settings.transport')}</span>
        <select value={server.transport} onChange={(e) => update({ transport: e.target.value as McpServerSettings['transport'] })} data-testid="mcp-transport">
          <option value="stdio">{t('mcp.settings.transportStdio')}</option>
          <option value="http">{t('mcp.settings.transportHttp')}</option>
        </select>
      </label>
      {server.transport === 'stdio' ? (
        <>
          <label className="qm-settings-field">
            <span className="qm-settings-label">{t('mcp.settings.command')}</span>
            <input value={server.command} spellCheck={false} onChange={(e) => update({ command: e.target.value })} data-testid="mcp-command" />
          </label>
          <ListField
            label={t('mcp.settings.args')}
            hint={t('mcp.settings.argsHint')}
            value={server.args}
            toText={linesText}
            toList={linesToList}
            onChange={(args) => update({ args })}
            testId="mcp-args"
          />
          <ListField
            label={t('mcp.settings.roots')}
            hint={t('mcp.settings.rootsHint')}
            value={server.filesystemRoots ?? []}
            toText={linesText}
            toList={(text) => linesToList(text).map((line) => line.trim())}
            onChange={(roots) => update({ filesystemRoots: roots.length > 0 ? roots : undefined })}
            testId="mcp-roots"
          />
          <EnvVariables server={server} />
        </>
      ) : (
        <>
          <label className="qm-settings-field">
            <span className="qm-settings-label">{t('mcp.settings.url')}</span>
            <input value={server.url ?? ''} spellCheck={false} placeholder="https://example.com/mcp" onChange={(e) => update({ url: e.target.value })} data-testid="mcp-url" />
          </label>
          <HttpAuth server={server} />
        </>
      )}
      <label className="qm-settings-field">
        <span className="qm-settings-label">{t('mcp.settings.approval')}</span>
        <select value={server.approvalMode} onChange={(e) => update({ approvalMode: e.target.value as McpServerSettings['approvalMode'] })}>
          <option value="prompt">{t('mcp.settings.approvalPrompt')}</option>
          <option value="auto">{t('mcp.settings.approvalAuto')}</option>
        </select>
      </label>
      <div className="qm-settings-field">
        <span className="qm-settings-label">{t('mcp.settings.useIn')}</span>
        <div className="qm-settings-row qm-settings-wrap">
          {links.map(({ feature, linked, last }) => (
            <label key={feature} className="qm-settings-check">
              <input
                type="checkbox"
                disabled={!server.enabled || last}
                checked={linked}
                onChange={(e) => store().toggleFeatureMcpServer(feature, server.id, e.target.checked)}
                data-feature={feature}
              />
              <span>{t(`ai.settings.features.${feature}`)}</span>
            </label>
          ))}
        </div>
        {!server.enabled ? <span className="qm-settings-hint">{t('mcp.settings.useInDisabled')}</span> : null}
        {server.enabled && links.some((link) => link.last) ? <span className="qm-settings-hint">{t('mcp.settings.useInLast')}</span> : null}
      </div>
      <ListField
        label={t('mcp.settings.allowlist')}
        hint={t('mcp.settings.allowlistHint')}
        value={server.toolAllowlist ?? []}
        toText={namesText}
        toList={namesToList}
        onChange={(list) => update({ toolAllowlist: list.length > 0 ? list : undefined })}
        testId="mcp-allowlist"
      />
      <div className="qm-settings-row">
        <button type="button" className="qm-button" disabled={test?.running === true} onClick={() => void runTest()} data-testid="mcp-test">
          {test?.running ? t('mcp.settings.testing') : t('mcp.settings.test')}
        </button>
      </div>
      {test && !test.running ? (
        test.ok ? (
          <div className="qm-mcp-tools" data-testid="mcp-test-result">
            <span className="qm-settings-status">{t('mcp.settings.testOk', { count: test.tools.length })}</span>
            {test.tools.map((tool) => (
              <label key={tool.name} className="qm-settings-check">
                <input
                  type="checkbox"
                  checked={isToolAllowed(server.toolAllowlist, tool.name)}
                  onChange={(e) => update({ toolAllowlist: toggleAllowedTool(server.toolAllowlist, listedTools, tool.name, e.target.checked) })}
                  aria-label={t('mcp.settings.offerTool', { tool: tool.name })}
                />
                <span>
                  <code>{tool.name}</code>
                  {tool.description ? <span className="qm-settings-hint">{tool.description}</span> : null}
                </span>
              </label>
            ))}
          </div>
        ) : (
          <p className="qm-settings-error" role="alert" data-testid="mcp-test-result">{t('mcp.settings.testFailed', { error: test.error })}</p>
        )
      ) : null}
    </div>
  );
}

function CodexImport() {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ error: boolean; text: string } | null>(null);
  const run = useCallback(async () => {
    setBusy(true);
    setResult(null);
    try {
      const outcome = await store().importCodexMcpServers();
      const count = Array.isArray(outcome?.imported) ? outcome.imported.length : 0;
      setResult({ error: false, text: count > 0 ? t('mcp.settings.importDone', { count }) : t('mcp.settings.importNone') });
    } catch (error) {
      setResult({ error: true, text: t('mcp.settings.importFailed', { error: errorText(error) }) });
    } finally {
      setBusy(false);
    }
  }, [t]);
  return (
    <>
      <button type="button" className="qm-button" disabled={busy} onClick={() => void run()}>{t('mcp.settings.importCodex')}</button>
      {result ? (
        <p className={result.error ? 'qm-settings-error' : 'qm-settings-status'} role={result.error ? 'alert' : 'status'} data-testid="mcp-import-result">{result.text}</p>
      ) : null}
    </>
  );
}

export function McpServersSection() {
  const { t } = useTranslation();
  const servers = useSettingsStore((s) => s.settings.ai.mcpServers);
  return (
    <div className="qm-settings-card" data-testid="mcp-servers">
      <strong>{t('mcp.settings.title')}</strong>
      <span className="qm-settings-hint">{t('mcp.settings.subtitle')}</span>
      {!isDesktopShell() ? (
        <p className="qm-settings-hint" data-testid="mcp-desktop-only">{t('mcp.settings.desktopOnly')}</p>
      ) : (
        <>
          <div className="qm-settings-row qm-settings-wrap">
            <button type="button" className="qm-button" onClick={() => store().addMcpServer()} data-testid="mcp-add">{t('mcp.settings.add')}</button>
            <CodexImport />
          </div>
          {servers.length === 0 ? <p className="qm-settings-hint">{t('mcp.settings.none')}</p> : null}
          {servers.map((server) => <ServerCard key={server.id} server={server} />)}
        </>
      )}
    </div>
  );
}
