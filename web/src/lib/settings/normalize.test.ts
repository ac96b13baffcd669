import { describe, expect, it } from 'vitest';
import { clampInteger, defaultSettings, normalizeSettings, parseStoredSettings, AUTOSAVE_DELAY_RANGE } from './normalize';

describe('normalizeSettings', () => {
  it.each([
    [0, 1],
    [45, 30],
    ['7', 5],
    [2.5, 3],
    [1.49, 1],
    [Number.NaN, 5],
    [Infinity, 5],
    [null, 5],
  ])('autosaveDelayMinutes %s reads as %s', (stored, expected) => {
    expect(normalizeSettings({ autosaveDelayMinutes: stored }).autosaveDelayMinutes).toBe(expected);
    expect(clampInteger(stored, AUTOSAVE_DELAY_RANGE)).toBe(expected);
  });

  it('clamps the other bounded integers to their ranges', () => {
    const s = normalizeSettings({
      remoteGitCheckIntervalMinutes: 600,
      flow: { cardImagePreviewPx: 10, undoHistoryLimit: 1000 },
    });
    expect(s.remoteGitCheckIntervalMinutes).toBe(60);
    expect(s.flow.cardImagePreviewPx).toBe(48);
    expect(s.flow.undoHistoryLimit).toBe(256);
  });

  it('reads unknown values, wrong types and unreadable text as the defaults', () => {
    const s = normalizeSettings({ schemaVersion: 3, language: 'de', theme: 'blue', autosaveEnabled: 'yes', appearance: 5 });
    expect(s.schemaVersion).toBe(9);
    expect(s.language).toBe('en');
    expect(s.theme).toBe('dark');
    expect(s.autosaveEnabled).toBe(true);
    expect(s.appearance).toEqual(defaultSettings().appearance);
    expect(parseStoredSettings('{not json')).toEqual(defaultSettings());
    expect(parseStoredSettings(null)).toEqual(defaultSettings());
  });

  it('reads sharpFlowEdges from the older routing key', () => {
    expect(defaultSettings().flow.sharpFlowEdges).toBe(false);
    expect(normalizeSettings({ flow: {} }).flow.sharpFlowEdges).toBe(true);
    expect(normalizeSettings({ flow: { obstacleEdgeRouting: false } }).flow.sharpFlowEdges).toBe(false);
    expect(normalizeSettings({ flow: { sharpFlowEdges: false, obstacleEdgeRouting: true } }).flow.sharpFlowEdges).toBe(false);
    expect(normalizeSettings({ flow: 'x' }).flow.sharpFlowEdges).toBe(true);
  });

  it('drops local profiles without a base URL and cloud profiles of unknown providers', () => {
    const s = normalizeSettings({
      ai: {
        cloudProfiles: [
          { id: 'aicloud_1', provider: 'ollama', apiKey: 'k' },
          { id: 'aicloud_2', provider: 'groq', defaultModel: '  ' },
        ],
        localProfiles: [
          { id: 'ailocal_1', kind: 'ollama', baseUrl: '   ' },
          { id: 'ailocal_2', kind: 'openai_compatible', baseUrl: ' http://x:1/v1 ' },
        ],
      },
    });
    expect(s.ai.cloudProfiles).toEqual([
      { id: 'aicloud_2', provider: 'groq', label: 'groq', apiKey: '', defaultModel: 'llama-3.3-70b-versatile' },
    ]);
    expect(s.ai.localProfiles).toEqual([
      { id: 'ailocal_2', kind: 'openai_compatible', label: 'openai_compatible', baseUrl: 'http://x:1/v1', defaultModel: '' },
    ]);
    expect(s.ai.fetchModelsOnStartup).toBe(true);
  });

  it('turns the older single-provider form into profiles chosen for chat', () => {
    const cloud = normalizeSettings({ ai: { provider: 'openai', apiKey: 'sk-1', model: '' } }).ai;
    expect(cloud.cloudProfiles).toHaveLength(1);
    expect(cloud.cloudProfiles[0]).toMatchObject({ provider: 'openai', label: 'openai', apiKey: 'sk-1', defaultModel: 'gpt-4o-mini' });
    expect(cloud.chatConnection).toEqual({ type: 'cloud', profileId: cloud.cloudProfiles[0].id });
    expect(cloud.chatModel).toBe('gpt-4o-mini');
    expect(cloud.features.chat).toEqual({ connection: cloud.chatConnection, model: 'gpt-4o-mini' });
    expect('fetchModelsOnStartup' in cloud).toBe(false);

    const local = normalizeSettings({ ai: { provider: 'ollama' } }).ai;
    expect(local.localProfiles[0]).toMatchObject({ kind: 'ollama', label: 'Ollama', baseUrl: 'http://localhost:11434', defaultModel: 'llama3.2' });
    expect(local.chatConnection?.type).toBe('local');

    const none = normalizeSettings({ ai: { provider: 'openai', apiKey: '  ' } }).ai;
    expect(none.cloudProfiles).toEqual([]);
    expect(none.features).toEqual({});
    expect(none.chatConnection).toBeUndefined();
  });

  it('repairs feature entries and fills the chat entry from the chat connection', () => {
    const ai = normalizeSettings({
      ai: {
        cloudProfiles: [],
        chatConnection: { type: 'cloud', profileId: 'p1' },
        chatModel: 'm1',
        features: {
          dialogueCopilot: { model: ' m2 ' },
          flowBuild: { model: '   ' },
          imageGen: 'x',
          unknownFeature: { model: 'm' },
          textToSpeech: { mcpServerIds: ['a', 3] },
        },
      },
    }).ai;
    expect(ai.features).toEqual({
      chat: { connection: { type: 'cloud', profileId: 'p1' }, model: 'm1' },
      dialogueCopilot: { connection: { type: 'cloud', profileId: 'p1' }, model: 'm2' },
      textToSpeech: { mcpServerIds: ['a'] },
    });
  });

  it('reads MCP servers by transport and drops incomplete ones', () => {
    const ai = normalizeSettings({
      ai: {
        localProfiles: [],
        mcpServers: [
          { id: 'mcp_1', transport: 'http', url: ' https://h/mcp ', command: 'x', args: ['a'], httpAuth: 'other', filesystemRoots: ['/r'] },
          { id: 'mcp_2', transport: 'http', url: '' },
          { id: 'mcp_3', command: '  ' },
          { id: 'mcp_4', enabled: 'true', approvalMode: 'auto' },
          7,
        ],
      },
    }).ai;
    expect(ai.mcpServers).toEqual([
      { id: 'mcp_1', label: 'MCP server', enabled: false, transport: 'http', command: '', args: [], url: 'https://h/mcp', httpAuth: 'bearer', envKeyNames: [], approvalMode: 'prompt' },
      { id: 'mcp_4', label: 'MCP server', enabled: false, transport: 'stdio', command: 'npx', args: [], envKeyNames: [], approvalMode: 'auto' },
    ]);
    expect(Object.keys(ai.mcpServers[0])).toEqual(['id', 'label', 'enabled', 'transport', 'command', 'args', 'url', 'httpAuth', 'envKeyNames', 'approvalMode']);
  });
});
