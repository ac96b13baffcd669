// @vitest-environment jsdom
/** Frame and sidebar faults: names and texts the writer sees, the browser's leave question, render cost. */
import { Profiler } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { changeLanguage, i18n } from '@/i18n';
import { cardTreeLabel } from '@/components/sidebar/projectTreeModel';
import { openFreshProject, store } from '@/stores/testing/storeHarness';
import { useUiStore } from '@/stores/uiStore';
import { ProjectTree } from '@/components/sidebar/ProjectTree';
import { handleBeforeUnload } from './frameHooks';
import { StandalonePage } from './views';

afterEach(async () => {
  cleanup();
  await changeLanguage('en');
});

describe('project tree', () => {
  it.each([
    ['en', 'Dialogue', 'Expand', 'Collapse'],
    ['hu', 'Párbeszéd', 'Kibontás', 'Összecsukás'],
  ])('names an unlabelled card by its kind in %s; the chevrons have texts of their own', async (language, kind, expand, collapse) => {
    await openFreshProject();
    await changeLanguage(language as 'en' | 'hu');
    const card = { id: 'node_quiet', kind: 'dialogue' as const, position: { x: 0, y: 0 }, data: { label: '  ' } };
    expect(cardTreeLabel(card, store().currentProject!, (k) => i18n.t(`flow.kinds.${k}`))).toBe(kind);
    expect([i18n.t('sidebar.tree.expand'), i18n.t('sidebar.tree.collapse')]).toEqual([expand, collapse]);
  });

  it('does not render again when the canvas only moves its pointer', async () => {
    await openFreshProject();
    let renders = 0;
    render(
      <Profiler id="tree" onRender={() => (renders += 1)}>
        <ProjectTree />
      </Profiler>,
    );
    const before = renders;
    act(() => {
      for (let i = 0; i < 5; i++) useUiStore.getState().setLastCanvasFlowPointer({ x: i, y: i });
    });
    expect(renders).toBe(before);
  });
});

describe('leaving the page', () => {
  it.each([
    ['browser project with an unsaved edit', false, true, true],
    ['browser project, everything saved', false, false, false],
    ['desktop project (the window asks itself)', true, true, false],
  ])('%s', async (_name, fileStorage, edit, asks) => {
    await openFreshProject({ fileStorage });
    if (edit) store().createStoryCard();
    const event = new Event('beforeunload', { cancelable: true }) as BeforeUnloadEvent;
    handleBeforeUnload(event);
    expect(event.defaultPrevented).toBe(asks);
  });
});

it('the stand-alone page goes back "to projects"', async () => {
  render(<StandalonePage view="help" onBack={() => undefined} />);
  expect(screen.getByRole('button', { name: 'Back to projects' })).toBeTruthy();
});
