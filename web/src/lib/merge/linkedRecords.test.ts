import { describe, expect, it } from 'vitest';
import { linkedRecordPaths } from './resultFiles';

const side = (files: Record<string, string>, links: string[] = []) => ({
  refName: 'r',
  commit: 'c',
  files,
  blobIds: Object.fromEntries([...Object.keys(files), ...links].map((path) => [path, `blob-${path}`])),
});

describe('story files a side holds as links', () => {
  it('are the record paths git lists that the snapshot could not read, each once, in order', () => {
    const record = { 'project.json': '{}', 'flows/a.json': '{}' };
    const session = {
      base: side(record),
      main: side(record, ['flows/linked.json', 'entities/zed.json', 'assets/General/pic.png', 'notes/readme.json']),
      draft: side(record, ['flows/linked.json']),
    };
    // Assets and files outside the record folders are never records anyway.
    expect(linkedRecordPaths(session)).toEqual(['entities/zed.json', 'flows/linked.json']);
    expect(linkedRecordPaths({ base: side(record), main: side(record), draft: side(record) })).toEqual([]);
  });
});
