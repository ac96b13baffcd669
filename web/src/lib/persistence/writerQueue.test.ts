import { describe, expect, it } from 'vitest';
import { ProjectWriterQueue } from './writerQueue';

const id = (generation = 1, projectPath = '/p', projectId = 'proj_1') => ({ projectPath, projectId, generation });

describe('ProjectWriterQueue', () => {
  it('gives no writer when blocked or when the identities differ', () => {
    const queue = new ProjectWriterQueue();
    expect(queue.begin(id(), id(), true)).toBeNull();
    expect(queue.begin(id(1), id(2), false)).toBeNull();
    expect(queue.beginTrusted(id(1, '/p'), id(1, '/q'))).toBeNull();
    expect(queue.beginTrusted(id(), null)).toBeNull();
    const writer = queue.beginTrusted(id(), id());
    expect(writer).toMatchObject(id());
    expect(queue.owns(writer)).toBe(true);
    expect(queue.owns({ ...writer! })).toBe(false);
  });

  it('drain waits for every writer of the folder, and waiters wake once', async () => {
    const queue = new ProjectWriterQueue();
    await queue.drain('/p');
    const a = queue.begin(id(), id(), false)!;
    const b = queue.begin(id(), id(), false)!;
    const other = queue.begin(id(1, '/other'), id(1, '/other'), false)!;
    let woken = 0;
    const drained = queue.drain('/p').then(() => (woken += 1));
    queue.finish(a);
    queue.finish(other);
    await Promise.resolve();
    expect(woken).toBe(0);
    queue.finish(b);
    await drained;
    expect(woken).toBe(1);
    queue.finish(b);
    queue.finish(a);
    await Promise.resolve();
    expect(woken).toBe(1);
    expect(queue.owns(a)).toBe(false);
  });
});
