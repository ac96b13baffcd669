/**
 * Saved AI chat conversations of this machine, newest first, shared by all
 * projects. Each save reads the stored list afresh, so entries written by
 * another open window are kept.
 */
import { makeId } from '@/lib/model/ids';
import type { AiChatMessage } from './gateway';

export const CHAT_HISTORY_KEY = 'quillmark:aiChatHistory';
export const CHAT_HISTORY_LIMIT = 50;
const TITLE_LIMIT = 60;

export interface AiChatConversation {
  id: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  messages: AiChatMessage[];
  projectName?: string;
}

export const newConversationId = () => makeId('chat');

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

const isText = (v: unknown): v is string => typeof v === 'string';
const isMessage = (m: unknown): m is AiChatMessage =>
  m !== null && typeof m === 'object' && ((m as AiChatMessage).role === 'user' || (m as AiChatMessage).role === 'assistant') && isText((m as AiChatMessage).content);

function isConversation(value: unknown): value is AiChatConversation {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const c = value as Record<string, unknown>;
  return isText(c.id) && isText(c.title) && isText(c.createdAt) && isText(c.updatedAt) && Array.isArray(c.messages) && c.messages.every(isMessage);
}

export function loadChatHistory(): AiChatConversation[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage()?.getItem(CHAT_HISTORY_KEY) ?? 'null');
  } catch {
    return [];
  }
  return Array.isArray(parsed) ? parsed.filter(isConversation) : [];
}

export function saveChatHistory(list: readonly AiChatConversation[]): void {
  try {
    storage()?.setItem(CHAT_HISTORY_KEY, JSON.stringify(list));
  } catch {
    // A full or unavailable storage only means the conversation is not remembered.
  }
}

export function chatTitle(messages: readonly AiChatMessage[]): string {
  const first = messages.find((m) => m.role === 'user');
  if (!first) return 'New chat';
  const text = first.content.trim();
  return text.length > TITLE_LIMIT ? `${text.slice(0, TITLE_LIMIT).trimEnd()}…` : text;
}

export function upsertConversation(
  list: readonly AiChatConversation[],
  conversation: { id: string; createdAt: string; messages: AiChatMessage[]; projectName?: string },
  now: string = new Date().toISOString(),
): AiChatConversation[] {
  if (conversation.messages.length === 0) return [...list];
  const existing = list.find((c) => c.id === conversation.id);
  const entry: AiChatConversation = {
    id: conversation.id,
    title: chatTitle(conversation.messages),
    createdAt: existing?.createdAt ?? conversation.createdAt,
    updatedAt: now,
    messages: conversation.messages,
    ...(conversation.projectName !== undefined ? { projectName: conversation.projectName } : {}),
  };
  const next = [entry, ...list.filter((c) => c.id !== conversation.id)]
    .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0))
    .slice(0, CHAT_HISTORY_LIMIT);
  saveChatHistory(next);
  return next;
}

export function removeConversation(list: readonly AiChatConversation[], id: string): AiChatConversation[] {
  const next = list.filter((c) => c.id !== id);
  saveChatHistory(next);
  return next;
}
