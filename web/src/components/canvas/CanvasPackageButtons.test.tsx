// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import '@/i18n';

const saveTextFileAs = vi.fn();
vi.mock('@/lib/persistence/fileDialogs', () => ({
  saveTextFileAs: (...args: unknown[]) => saveTextFileAs(...args),
  pickCanvasPackageFile: vi.fn(),
}));
vi.mock('@/lib/flow/canvasPackage', () => ({
  parseCanvasPackage: vi.fn(),
  renderCanvasPackage: () => '{"version":1}',
}));
vi.mock('@/stores/projectStore', () => ({
  useProjectStore: { getState: () => ({ exportCanvasPackage: () => ({ name: 'Cellar' }) }) },
}));

const { CanvasPackageButtons } = await import('./CanvasPackageButtons');

afterEach(() => {
  cleanup();
  saveTextFileAs.mockReset();
});

describe('Export canvas', () => {
  it.each([
    ['a write that fails is said', () => Promise.reject('FS_ERROR: No space left on device'), 'Canvas export failed: FS_ERROR: No space left on device'],
    ['a cancelled dialog says nothing', () => Promise.resolve(false), null],
    ['a written file says nothing', () => Promise.resolve(true), null],
  ])('%s', async (_name, outcome, notice) => {
    saveTextFileAs.mockImplementation(outcome);
    const showNotice = vi.fn();
    render(<CanvasPackageButtons showNotice={showNotice} />);
    fireEvent.click(screen.getByTestId('export-canvas-package'));
    await waitFor(() => expect(saveTextFileAs).toHaveBeenCalledTimes(1));
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (notice) expect(showNotice).toHaveBeenCalledWith(notice);
    else expect(showNotice).not.toHaveBeenCalled();
  });
});
