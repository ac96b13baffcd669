/**
 * Card help's "Ask AI for more detail": the question handed to the AI chat,
 * which pins the card, explains the kind and sends it once a model is usable.
 * The help popover calls this after cancelling its timers and closing.
 */
import i18n from '@/i18n';
import { useUiStore } from '@/stores/uiStore';

export function askAiAboutCard(kind: string, nodeId?: string | null): void {
  const kindName = i18n.t(`flow.kinds.${kind}`, { defaultValue: kind });
  const message = nodeId
    ? i18n.t('flow.help.askAiAboutCard', { kind: kindName })
    : i18n.t('flow.help.askAiAboutKind', { kind: kindName });
  useUiStore.getState().triggerAiChatQuery({ message, contextNodeIds: nodeId ? [nodeId] : [], contextKinds: [kind] });
}
