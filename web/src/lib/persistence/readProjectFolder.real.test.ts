import { mkdirSync, readdirSync, renameSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { expect, it } from 'vitest';
import { describeWithQmCmd } from '@/platform/testing/withQmCmd';
import { FileProjectStorage } from './projectStorage';
import { loadProjectFolder, readProjectFolder, skippedProjectLinks } from './readProjectFolder';
import { memoryStorage } from './registry';
import { sampleProject } from './testProject';

describeWithQmCmd('project records read from a folder', (ctx) => {
  async function savedProject(name: string): Promise<string> {
    const storage = new FileProjectStorage(memoryStorage());
    const location = path.join(ctx.tempDir, name);
    const created = await storage.create(name, location);
    await storage.save({ ...sampleProject(), meta: created.meta });
    return location;
  }

  it('never reads a record file or folder through a link, and names what it skipped', async () => {
    const location = await savedProject('Linked');
    const outside = path.join(ctx.tempDir, 'outside');
    mkdirSync(outside);
    writeFileSync(path.join(outside, 'secret.json'), '{"secret":"outside the project"}');
    mkdirSync(path.join(outside, 'entities'));
    writeFileSync(path.join(outside, 'entities', 'e.json'), '{"secret":"outside"}');
    // A record file, a story file and a whole record folder that are links.
    symlinkSync(path.join(outside, 'secret.json'), path.join(location, 'flows', 'zz-linked.json'));
    renameSync(path.join(location, 'story'), path.join(ctx.tempDir, 'story-moved'));
    symlinkSync(outside, path.join(location, 'story'));
    writeFileSync(path.join(outside, 'story-cards.json'), '{"secret":"cards"}');
    renameSync(path.join(location, 'entities'), path.join(ctx.tempDir, 'entities-moved'));
    symlinkSync(path.join(outside, 'entities'), path.join(location, 'entities'));

    const skipped: string[] = [];
    const files = await readProjectFolder(location, skipped);
    expect([...files.values()].some((text) => text.includes('secret'))).toBe(false);
    expect(skipped.sort()).toEqual(['entities', 'flows/zz-linked.json', 'story']);
    await expect(loadProjectFolder(location)).resolves.toBeTruthy();
    expect([...skippedProjectLinks(location)].sort()).toEqual(['entities', 'flows/zz-linked.json', 'story']);

    // A manifest that is a link refuses the folder.
    renameSync(path.join(location, 'project.json'), path.join(outside, 'project.json'));
    symlinkSync(path.join(outside, 'project.json'), path.join(location, 'project.json'));
    await expect(readProjectFolder(location)).rejects.toThrow(/^PROJECT_FILE_IS_LINK: project\.json$/);
    expect(readdirSync(outside).sort()).toEqual(['entities', 'project.json', 'secret.json', 'story-cards.json']);
  });
});
