import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { expect, it } from 'vitest';
import { describeWithQmCmd } from '@/platform/testing/withQmCmd';
import {
  diskFingerprint,
  ExternalChangeDetector,
  fingerprintUpdatedAt,
  memoryFingerprint,
  sameFlowStructure,
} from './externalChanges';
import { FileProjectStorage } from './projectStorage';
import { memoryStorage } from './registry';
import { sampleProject } from './testProject';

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
    detector.setBaselineFromMemory(saved.meta.updatedAt, saved.data.flows);
    const afterSave = await diskFingerprint(location);
    expect(afterSave).toBe(memoryFingerprint(saved.meta.updatedAt, saved.data.flows));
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

    delete manifest.meta.updatedAt;
    writeFileSync(manifestFile, JSON.stringify(manifest));
    await expect(diskFingerprint(location)).rejects.toThrow(/^MISSING_UPDATED_AT$/);
  });
});
