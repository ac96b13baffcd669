import { afterEach, describe, expect, it } from 'vitest';
import '@/i18n';
import { useUiStore } from '@/stores/uiStore';
import { askAiAboutCard } from './cardHelpQuery';

afterEach(() => useUiStore.getState().clearAiChatQuery());

describe('askAiAboutCard', () => {
  it.each([
    ['a card', 'node_1', 'Explain this "Condition" card in my project — how it works, whether my current setup looks correct, and what I should connect or configure next.', ['node_1']],
    ['a kind', null, 'Explain how the "Condition" card type works in Quillmark — what it is for, how to set it up, outputs/handles, and practical examples in my project.', []],
  ])('asks the chat about %s', (_name, nodeId, message, ids) => {
    askAiAboutCard('condition', nodeId);
    expect(useUiStore.getState().aiChatQuery).toMatchObject({ message, contextNodeIds: ids, contextKinds: ['condition'] });
  });
});
