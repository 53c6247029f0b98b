import { ref, shallowReactive } from 'vue'
import { defineStore } from 'pinia'
import { hasAnswerInProgress } from '@/services/answersInProgress'
import { MessageDataService } from '@/services/messageDataService'
import type { Message, MessageContent } from '@/services/records'
import { forgetReaderState } from './readerState'

/** A change to one in-memory message, found by its `id`; a streamed piece is one. */
export type MessagePatch = Partial<Message> & { id: string }

export type StoreResult = { success: true } | { success: false; error: string }

/** Conversations whose messages stay in memory beside the one on screen, so that going back to one is instant. */
export const RECENT_CONVERSATIONS = 8

/** The patch laid over the message, keeping text that an empty `content` or `short` would wipe out. */
function mergeMessage(old: Message, patch: MessagePatch): Message {
  return {
    ...old,
    ...patch,
    content: patch.content === undefined || patch.content === '' ? old.content : patch.content,
    thinkContent: patch.thinkContent !== undefined ? patch.thinkContent : old.thinkContent,
    short: patch.short === undefined || patch.short === '' ? old.short : patch.short,
  }
}

/**
 * The loaded message lists, per conversation, in display order. A list and its messages are never changed in
 * place: every change stores a new list (and a new object for a changed message), so views see each change by
 * identity and the map itself need not be deeply reactive, which keeps a streamed piece cheap.
 *
 * Memory follows what the reader looks at, not the history: the store keeps the list on screen, the lists of
 * conversations with an answer under way, and the few lists used last; an older one is read again from storage
 * when its conversation is opened again. A deleted conversation's list goes at once.
 */
export const useMessageStore = defineStore('message', () => {
  const messageMap = shallowReactive(new Map<string, readonly Message[]>())
  const isLoadingMessages = ref(false)
  /** Counts the in-memory changes of each conversation, so that a read from storage can tell it is stale. */
  const revisions = new Map<string, number>()
  /** The conversations of the lists held, the one used last at the end. */
  const recentlyUsed = new Set<string>()
  let shownChatId: string | undefined

  function markUsed(chatId: string): void {
    recentlyUsed.delete(chatId)
    recentlyUsed.add(chatId)
  }

  /** Lets go of the lists used longest ago, beyond the recent few; never the one on screen or one being answered. */
  function dropLeastRecent(): void {
    let surplus = messageMap.size - RECENT_CONVERSATIONS - 1
    for (const chatId of recentlyUsed) {
      if (surplus <= 0) return
      if (chatId === shownChatId || hasAnswerInProgress(chatId)) continue
      recentlyUsed.delete(chatId)
      messageMap.delete(chatId)
      surplus -= 1
    }
  }

  function store(chatId: string, list: readonly Message[]): void {
    revisions.set(chatId, (revisions.get(chatId) ?? 0) + 1)
    messageMap.set(chatId, list)
    markUsed(chatId)
    dropLeastRecent()
  }

  /** The conversation now on screen: its list stays held, and counts as used now. */
  function keepShown(chatId: string): void {
    shownChatId = chatId
    if (messageMap.has(chatId)) markUsed(chatId)
  }

  /** Lets go of a deleted conversation's list, and of what the reader did to its messages. */
  function forgetMessages(chatId: string): void {
    forgetReaderState(getMessages(chatId).map((message) => message.id))
    messageMap.delete(chatId)
    recentlyUsed.delete(chatId)
    revisions.delete(chatId)
  }

  function setMessages(chatId: string, list: readonly Message[]): void {
    store(chatId, [...list])
  }

  function getMessages(chatId: string): readonly Message[] {
    return messageMap.get(chatId) ?? []
  }

  function hasMessages(chatId: string): boolean {
    return (messageMap.get(chatId)?.length ?? 0) > 0
  }

  function addMessage(chatId: string, message: Message): void {
    store(chatId, [...getMessages(chatId), message])
  }

  function updateMessage(chatId: string, patch: MessagePatch): void {
    const list = messageMap.get(chatId)
    const position = list?.findIndex((message) => message.id === patch.id) ?? -1
    if (!list || position < 0) return
    const next = list.slice()
    next[position] = mergeMessage(list[position], patch)
    store(chatId, next)
  }

  /** Takes messages out of the in-memory list only, for messages that storage no longer holds. */
  function dropMessages(chatId: string, ids: readonly string[]): void {
    const list = messageMap.get(chatId)
    if (!list || ids.length === 0) return
    const removed = new Set(ids)
    store(chatId, list.filter((message) => !removed.has(message.id)))
    forgetReaderState(ids)
  }

  /**
   * The revision of a conversation's in-memory list. A loader notes it before reading from storage and hands it
   * to `setLoadedMessages`, which keeps the in-memory list when anything changed it meanwhile.
   */
  function messagesRevision(chatId: string): number {
    return revisions.get(chatId) ?? 0
  }

  /**
   * Stores a list read from storage unless the in-memory list changed since the read began: a send that stored
   * its question and answer placeholder meanwhile is newer than the read, and must not vanish. Answers whether
   * the list was stored.
   */
  function setLoadedMessages(chatId: string, list: readonly Message[], readAtRevision: number): boolean {
    if (messagesRevision(chatId) !== readAtRevision) return false
    setMessages(chatId, list)
    return true
  }

  /**
   * Deletes the messages from storage one after another and stops at the first failure. The ids deleted before
   * it leave the list too, so the screen never shows a message that storage no longer holds.
   */
  async function removeMessages(chatId: string, ids: readonly string[]): Promise<StoreResult> {
    const service = MessageDataService.getInstance()
    const deleted: string[] = []
    for (const id of ids) {
      const result = await service.deleteMessage(id)
      if (!result.success) {
        console.error('[MessageStore] removeMessages 失败:', result.error)
        dropMessages(chatId, deleted)
        return { success: false, error: result.error || '删除消息失败' }
      }
      deleted.push(id)
    }
    dropMessages(chatId, deleted)
    return { success: true }
  }

  async function editMessage(chatId: string, messageId: string, content: MessageContent): Promise<StoreResult> {
    const service = MessageDataService.getInstance()
    const short = service.generateShortText(content)
    const result = await service.updateMessage(messageId, { content, short })
    if (!result.success) {
      console.error('[MessageStore] editMessage 失败:', result.error)
      return { success: false, error: result.error || '更新消息失败' }
    }
    updateMessage(chatId, { id: messageId, content, short })
    return { success: true }
  }

  function setLoadingState(loading: boolean): void {
    isLoadingMessages.value = loading
  }

  return {
    messageMap,
    isLoadingMessages,
    setMessages,
    getMessages,
    hasMessages,
    addMessage,
    updateMessage,
    removeMessages,
    dropMessages,
    editMessage,
    setLoadingState,
    keepShown,
    forgetMessages,
    messagesRevision,
    setLoadedMessages,
  }
})
