// The seeded story board of the benchmark and the profile: acts, chapters and
// scenes laid out in a grid, a free connection per three cards, five threads.
// Runs in the page (passed to page.evaluate).
export function seedBoard({ count, dated }) {
  {
    const { projectStore } = window.__qmTest;
    const s = projectStore.getState();
    const project = s.currentProject;
    const threads = Array.from({ length: 5 }, (_, i) => ({ id: `story-thread_${i}`, name: `Thread ${i + 1}`, color: '#3b82f6', order: i }));
    const cards = [];
    const now = new Date().toISOString();
    let act = null;
    let chapter = null;
    for (let i = 0; i < count; i++) {
      const kind = i % 50 === 0 ? 'act' : i % 10 === 0 ? 'chapter' : 'scene';
      const parentId = kind === 'act' ? null : kind === 'chapter' ? act : chapter;
      const id = `story_${i}`;
      if (kind === 'act') act = id;
      if (kind === 'chapter' || (kind === 'scene' && chapter === null)) chapter = kind === 'chapter' ? id : act;
      const day = new Date(Date.UTC(2024, 0, 1) + i * 3_600_000 * 5).toISOString();
      cards.push({
        id, parentId, kind, title: `Card ${i}`, summary: i % 4 === 0 ? 'A short summary of what happens.' : '', content: '', order: i,
        boardPosition: { x: (i % 40) * 320, y: Math.floor(i / 40) * 220 }, createdAt: now, updatedAt: now,
        ...(dated ? { timelineStartDate: day.slice(0, 10), timelineStartTime: day.slice(11, 16), threadIds: [threads[i % 5].id] } : {}),
      });
    }
    const connections = [];
    for (let i = 0; i + 1 < count; i += 3) connections.push({ id: `story-connection_${i}`, sourceCardId: `story_${i}`, targetCardId: `story_${i + 1}` });
    projectStore.setState({ currentProject: { ...project, data: { ...project.data, storyCards: cards, storyBoardConnections: connections, storyThreads: threads } } });
  }
}
