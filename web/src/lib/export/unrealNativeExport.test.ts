import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { createRequire } from 'node:module';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { baseProject, card, link, rootFlow } from '@/lib/model/__fixtures__/projects';
import type { Asset, Project } from '@/lib/model';
import { describeWithQmCmd } from '@/platform/testing/withQmCmd';
import { setInvokeBackend, currentBackend, type InvokeBackend } from '@/platform';
import { buildStoryGraph, projectToStoryGraph } from './runtimeGraph';
import {
  exportAudioAssets,
  exportProjectToEngine,
  liveSyncAudioAssets,
  pushFingerprint,
  pushLiveSync,
  startLiveSync,
  stopLiveSync,
} from './unrealNativeExport';

const asset = (id: string, filePath: string, mimeType: string, kind: Asset['kind'] = 'audio'): Asset => ({
  id,
  folderId: 'f',
  name: id,
  kind,
  mimeType,
  filePath,
  createdAt: '2026-01-01T00:00:00.000Z',
});

/** Cards using audio three ways, and assets the cards do not use. */
function audioProject(): Project {
  const project = baseProject();
  const root = rootFlow(project);
  root.nodes = [
    card('snd', 'audio', { audio: { audioType: 'sfx', assetId: 'door', volume: 1, fadeSeconds: 0 } }),
    card('talk', 'dialogue', { voiceAssetId: 'line', imageAssetId: 'portrait' }),
    card('end'),
  ];
  root.edges = [link('e1', 'talk', 'end', { voiceAssetId: 'choiceVoice' }), link('e2', 'snd', 'talk')];
  project.data.assets = [
    asset('door', 'assets/audio/Door.OGG', 'application/octet-stream'),
    asset('line', 'assets\\voice\\line.bin', 'audio/x-custom'),
    asset('portrait', 'assets/img/face.png', 'image/png', 'image'),
    asset('choiceVoice', 'assets/voice/choice.wav', 'audio/wav'),
    asset('unused', 'assets/audio/unused.wav', 'audio/wav'),
  ];
  return project;
}

describe('audio lists', () => {
  it('the export lists card audio by extension or type, never images or choice voices', () => {
    expect(exportAudioAssets(projectToStoryGraph(audioProject()))).toEqual([
      { assetId: 'door', sourcePath: 'assets/audio/Door.OGG', mimeType: 'application/octet-stream' },
      { assetId: 'line', sourcePath: 'assets\\voice\\line.bin', mimeType: 'audio/x-custom' },
    ]);
  });

  it('live sync adds choice voices, with absolute sources and assets/<file name> targets', () => {
    const story = projectToStoryGraph(audioProject());
    expect(liveSyncAudioAssets(story, 'C:\\Stories\\Tale\\')).toEqual([
      { assetId: 'door', sourcePath: 'C:/Stories/Tale/assets/audio/Door.OGG', targetPath: 'assets/Door.OGG' },
      { assetId: 'line', sourcePath: 'C:/Stories/Tale/assets/voice/line.bin', targetPath: 'assets/line.bin' },
      { assetId: 'choiceVoice', sourcePath: 'C:/Stories/Tale/assets/voice/choice.wav', targetPath: 'assets/choice.wav' },
    ]);
    expect(liveSyncAudioAssets(story, null)).toEqual([]);
  });

  it('the push fingerprint ignores every exportedAt and nothing else', () => {
    const story = projectToStoryGraph(audioProject());
    const later = { ...story, generator: { ...story.generator, exportedAt: '2099-01-01T00:00:00.000Z' } };
    expect(pushFingerprint(later, [])).toBe(pushFingerprint(story, []));
    expect(pushFingerprint(story, [])).not.toContain('exportedAt');
    expect(pushFingerprint({ ...story, rootFlowId: 'other' }, [])).not.toBe(pushFingerprint(story, []));
  });

  it('refuses a disabled engine and an unsaved project before any command', async () => {
    await expect(exportProjectToEngine(baseProject(), '/p', 'godot', '/o')).rejects.toBe('ENGINE_EXPORT_UNAVAILABLE: godot');
    await expect(exportProjectToEngine(baseProject(), null, 'unreal', '/o')).rejects.toBe('UNREAL_EXPORT_REQUIRES_SAVED_PROJECT');
  });
});

const require = createRequire(import.meta.url);

function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

/** A `ws` client that records the messages it gets, as an engine would. */
async function engineClient(port: number): Promise<{ messages: string[]; close(): void }> {
  const WebSocket = require('ws');
  const socket = new WebSocket(`ws://127.0.0.1:${port}`);
  const messages: string[] = [];
  socket.on('message', (data: Buffer) => messages.push(data.toString('utf8')));
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  return { messages, close: () => socket.terminate() };
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

const until = async (check: () => boolean, ms = 3000) => {
  const end = Date.now() + ms;
  while (!check() && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
  return check();
};

describeWithQmCmd('engine export and live sync', (context) => {
  it('builds the graph from cleaned flows and leaves the project as it was', async () => {
    const project = baseProject();
    const root = rootFlow(project);
    root.nodes = [card('a', 'dialogue'), card('b')];
    root.edges = [link('e1', 'a', 'b'), link('e2', 'a', 'b'), link('e3', 'a', 'gone')];
    const built = await buildStoryGraph(project);
    expect(built.removedDuplicateEdges).toBe(1);
    expect(built.removedOrphanEdges).toBe(1);
    expect(built.story.flows[root.id].nodes[0].transitions).toEqual([{ to: 'b', branch: 'default' }]);
    expect(root.edges).toHaveLength(3);
  });

  it('exports into <name>_Unreal with the story and the audio the cards play', async () => {
    const folder = path.join(context.tempDir, 'Tale');
    const out = path.join(context.tempDir, 'out');
    mkdirSync(path.join(folder, 'assets/audio'), { recursive: true });
    mkdirSync(out, { recursive: true });
    writeFileSync(path.join(folder, 'assets/audio/Door.OGG'), 'door');
    const project = audioProject();
    project.meta.name = 'The Tale: 2';
    const result = await exportProjectToEngine(project, folder, 'unreal', out);
    const root = path.join(out, 'The_Tale__2_Unreal');
    expect(result).toMatchObject({ outputDir: root, copiedAssets: 1, skippedAssets: 1, removedDuplicateEdges: 0, removedOrphanEdges: 0 });
    expect(result.writtenFiles).toBeGreaterThan(3);
    expect(readFileSync(path.join(root, 'Content/Quillmark/assets/Door.OGG'), 'utf8')).toBe('door');
    const story = JSON.parse(readFileSync(path.join(root, 'Content/Quillmark/story.json'), 'utf8'));
    expect(story.project.name).toBe('The Tale: 2');
    expect(existsSync(path.join(root, 'Plugins/Quillmark/Quillmark.uplugin'))).toBe(true);
  });

  it('starts, pushes, skips an unchanged story and stops, as an engine sees it', async () => {
    const calls: string[] = [];
    const real = currentBackend() as InvokeBackend;
    setInvokeBackend({ invoke: (cmd, args) => (calls.push(cmd), real.invoke(cmd, args)) });
    try {
      const port = await freePort();
      expect(await startLiveSync(port)).toEqual({ running: true, port, clientCount: 0 });
      const engine = await engineClient(port);
      await sleep(100);
      const project = audioProject();
      expect(await pushLiveSync(project, '/stories/tale')).toEqual({ running: true, port, clientCount: 1 });
      expect(await until(() => engine.messages.length === 1)).toBe(true);
      const message = JSON.parse(engine.messages[0]);
      expect(Object.keys(message)).toEqual(['audioAssets', 'story', 'type']);
      expect(message.type).toBe('quillmark.story');
      expect(message.audioAssets[0]).toEqual({ assetId: 'door', sourcePath: '/stories/tale/assets/audio/Door.OGG', targetPath: 'assets/Door.OGG' });

      calls.length = 0;
      await pushLiveSync(project, '/stories/tale');
      expect(calls).toEqual(['sanitize_flow_graphs', 'unreal_sync_status']);
      await sleep(200);
      expect(engine.messages).toHaveLength(1);

      // A restart forgets the last push: the same story goes out again.
      await stopLiveSync();
      expect(await startLiveSync(port).catch(async () => {
        await sleep(300);
        return startLiveSync(port);
      })).toMatchObject({ running: true, port });
      calls.length = 0;
      await pushLiveSync(project, '/stories/tale');
      expect(calls).toEqual(['sanitize_flow_graphs', 'push_unreal_story_update']);
      expect(await stopLiveSync()).toEqual({ running: false, port: 0, clientCount: 0 });
      engine.close();
    } finally {
      setInvokeBackend(real);
    }
  });
});
