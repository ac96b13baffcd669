import { beforeEach, describe, expect, it } from 'vitest';
import { resetUiStoreForTests, useUiStore } from './uiStore';

const ui = () => useUiStore.getState();

beforeEach(() => resetUiStoreForTests());

describe('interface store', () => {
  it('keeps the single and the multiple card selection in step', () => {
    ui().setSelectedFlowNodeIds(['a', 'b']);
    expect(ui().selectedFlowNodeId).toBe('a');
    ui().setSelectedFlowNodeId(null);
    expect(ui().selectedFlowNodeIds).toEqual([]);
    ui().queueFlowNodeSelection('c');
    expect([ui().selectedFlowNodeId, ui().selectedFlowNodeIds]).toEqual(['c', ['c']]);
    expect(ui().consumePendingFlowNodeSelection()).toBe('c');
    expect(ui().consumePendingFlowNodeSelection()).toBeNull();
  });

  it('resets the paste counter only when the clipboard is cleared', () => {
    const clip = (mode: 'copy' | 'cut') => ({ sourceFlowId: 'flow_a', mode, nodes: [], edges: [], nestedFlows: {} });
    ui().setFlowClipboard(clip('copy'));
    ui().bumpFlowClipboardPasteStack();
    ui().setFlowClipboard(clip('cut'));
    expect(ui().flowClipboardPasteStack).toBe(1);
    ui().setFlowClipboard(null);
    expect(ui().flowClipboardPasteStack).toBe(0);
  });

  it('opens settings on a tab, the build dialog on its step, and keeps chat context ids unique', () => {
    ui().openSettings('ai');
    expect([ui().activeView, ui().settingsInitialTab]).toEqual(['settings', 'ai']);
    ui().openAiFlowBuildModal({ preview: { x: 1 } });
    expect(ui().aiFlowBuildModal).toMatchObject({ mode: 'build', step: 'preview' });
    ui().openAiFlowBranchModal('s', 't');
    expect(ui().aiFlowBuildModal).toMatchObject({ mode: 'branch', step: 'prompt', branchSourceId: 's', branchTargetId: 't' });
    ui().addAiChatContextNode('n1');
    ui().addAiChatContextNode('n1');
    ui().addAiChatContextNode('n2');
    ui().pruneAiChatContextNodeIds(new Set(['n2']));
    expect(ui().aiChatContextNodeIds).toEqual(['n2']);
  });
});
