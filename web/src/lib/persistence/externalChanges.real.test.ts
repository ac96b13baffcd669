import { appendFileSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { expect, it } from 'vitest';
import { describeWithQmCmd } from '@/platform/testing/withQmCmd';
import {
  diskFingerprint,
  ExternalChangeDetector,
  fingerprintUpdatedAt,
  projectFingerprint,
  sameFlowStructure,
  sameStructure,
} from './externalChanges';
import { FileProjectStorage } from './projectStorage';
import { memoryStorage } from './registry';
import { sampleProject } from './testProject';
import { variableSetFilePaths } from './variableSetFiles';

describeWithQmCmd('outside changes', (ctx) => {
  it('own saves are known; another writer adding a card is not; a text edit keeps the structure', async () => {
    const storage = new FileProjectStorage(memoryStorage());
    const location = path.join(ctx.tempDir, 'Watched');
    const created = await storage.create('Watched', location);
    // Many flows, so that listing order and code-unit order both matter.
    const sample = sampleProject();
    const extra = (id: string) => ({ id, name: id, parentFlowId: sample.data.rootFlowId, nodes: [], edges: [] });
    const flows = { ...sample.data.flows, flow_Zed: extra('flow_Zed'), flow_apple: extra('flow_apple'), 'flow_\u00e9': extra('flow_\u00e9') };
    const saved = await storage.save({ ...sample, meta: created.meta, data: { ...sample.data, flows } });

    const detector = new ExternalChangeDetector();
    detector.setBaseline(projectFingerprint(saved));
    const afterSave = await diskFingerprint(location);
    expect(afterSave).toBe(projectFingerprint(saved));
    expect(detector.isKnownFingerprint(afterSave)).toBe(true);

    // Another program adds a card to the root flow.
    const flowFile = path.join(location, 'flows', `${saved.data.rootFlowId}.json`);
    const flow = JSON.parse(readFileSync(flowFile, 'utf8'));
    flow.nodes.push({ id: 'node_outside', kind: 'dialogue', position: { x: 0, y: 0 }, data: { label: 'Added' } });
    writeFileSync(flowFile, JSON.stringify(flow));
    const added = await diskFingerprint(location);
    expect(detector.isKnownFingerprint(added)).toBe(false);
    expect(sameFlowStructure(added, saved.data.flows)).toBe(false);

    // Put it back, then change only a text and the updatedAt.
    flow.nodes.pop();
    flow.nodes[0].data.label = 'Changed outside';
    writeFileSync(flowFile, JSON.stringify(flow));
    const manifestFile = path.join(location, 'project.json');
    const manifest = JSON.parse(readFileSync(manifestFile, 'utf8'));
    manifest.meta.updatedAt = '2099-01-01T00:00:00.000Z';
    writeFileSync(manifestFile, JSON.stringify(manifest));
    const edited = await diskFingerprint(location);
    expect(fingerprintUpdatedAt(edited)).toBe('2099-01-01T00:00:00.000Z');
    expect(detector.isKnownFingerprint(edited)).toBe(false);
    expect(sameFlowStructure(edited, saved.data.flows)).toBe(true);

    // A flow file that does not parse only changes its own item.
    writeFileSync(flowFile, '{ broken');
    expect(await diskFingerprint(location)).toContain(`${saved.data.rootFlowId}:err:8`);

    // Record files other than flows count by name and size: one added, one grown, one removed.
    writeFileSync(flowFile, JSON.stringify(flow));
    const known = await diskFingerprint(location);
    const entityFile = path.join(location, 'entities', 'entity_outside.json');
    for (const [name, change, undo] of [
      ['an entity added', () => writeFileSync(entityFile, '{"id":"entity_outside"}'), () => rmSync(entityFile)],
      ['the asset list grown', () => appendFileSync(path.join(location, 'assets', 'assets.json'), ' '), () => undefined],
      ['a variable set removed', () => rmSync(path.join(location, variableSetFilePaths(saved.data.variableSets)[0]!)), () => undefined],
    ] as const) {
      change();
      const changed = await diskFingerprint(location);
      expect(changed, name).not.toBe(known);
      expect(sameFlowStructure(changed, saved.data.flows), name).toBe(true);
      expect(sameStructure(changed, { ...saved, meta: { ...saved.meta, updatedAt: '2099-01-01T00:00:00.000Z' } }), name).toBe(false);
      undo();
    }

    delete manifest.meta.updatedAt;
    writeFileSync(manifestFile, JSON.stringify(manifest));
    await expect(diskFingerprint(location)).rejects.toThrow(/^MISSING_UPDATED_AT$/);
  });
});
