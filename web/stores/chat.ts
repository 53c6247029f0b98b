import { reactive, readonly, ref, shallowRef, triggerRef } from 'vue'
import { defineStore } from 'pinia'
import { useLocalStorage } from '@vueuse/core'
import { ChatDataService } from '@/services/chatDataService'
import type { Chat } from '@/services/records'

/** The top or the bottom of the message list, or a message by its index in the conversation. */
export type ScrollPosition = 'top' | 'bottom' | number

/** Scrolls the message list; the message list installs the real one. A true `skip` asks for nothing. */
export type ScrollFunction = (position?: ScrollPosition, skip?: boolean) => void

/** A conversation's own request settings, as the per-conversation dialog hands them over. */
export type ChatConfig = Pick<
  Chat,
  'systemPrompt' | 'historyMsgCount' | 'temperature' | 'maxTokens' | 'topP' | 'frequencyPenalty' | 'memoryTable'
>

/** The fields that a set value replaces; `systemPrompt` is replaced even by an absent one. */
const CONFIG_FIELDS = ['historyMsgCount', 'temperature', 'maxTokens', 'topP', 'frequencyPenalty', 'memoryTable'] as const

const placeholderScroll: ScrollFunction = (position = 'bottom', skip = false) => {
  console.warn('未初始化滚动函数', position, skip)
}

export const useChatStore = defineStore('chat', () => {
  /**
   * Held shallowly: with tens of thousands of conversations, tracking every field of every entry would cost the
   * list's first screen and memory. The entries are changed here only, in place, and each change notifies the
   * list as a whole.
   */
  const chatList = shallowRef<Chat[]>([])
  const isLoadingChats = ref(false)
  const isSidebarCollapsed = useLocalStorage('config/isSidebarCollapsed', false)
  const busyMarks = reactive(new Map<string, true>())
  const chatBusyStates = readonly(busyMarks)
  const scrollTo = ref<ScrollFunction>(placeholderScroll)

  /**
   * The conversations added, changed or removed in memory since a read of the whole list began: the read may have
   * passed them before the change was stored, so they are taken from memory, not from the read, once it ends.
   */
  let changedDuringRead: Set<string> | undefined

  /** Notes a change of the list in memory, and lets the views know. */
  function changed(id: string): void {
    changedDuringRead?.add(id)
    triggerRef(chatList)
  }

  function findChat(id: string): Chat | undefined {
    return chatList.value.find((chat) => chat.id === id)
  }

  function setChatList(list: readonly Chat[]): void {
    chatList.value = [...list]
  }

  /** A read of the list from storage begins: changes made in memory from now on are noted, until `endListRead`. */
  function startListRead(): void {
    changedDuringRead = new Set()
  }

  /**
   * Replaces the list with what was read, keeping the changes made in memory since the read began: a conversation
   * created, renamed or deleted meanwhile is listed as memory has it.
   */
  function applyListRead(read: readonly Chat[]): void {
    const changedIds = changedDuringRead ?? new Set<string>()
    if (changedIds.size === 0) {
      chatList.value = [...read]
      return
    }
    const held = new Map(chatList.value.filter((chat) => changedIds.has(chat.id)).map((chat) => [chat.id, chat]))
    const list = read.filter((chat) => !changedIds.has(chat.id) || held.has(chat.id)).map((chat) => held.get(chat.id) ?? chat)
    for (const chat of list) held.delete(chat.id)
    chatList.value = [...list, ...held.values()]
  }

  function endListRead(): void {
    changedDuringRead = undefined
  }

  function addChatToList(chat: Chat): void {
    chatList.value.push(chat)
    changed(chat.id)
  }

  function removeChatFromList(id: string): void {
    const position = chatList.value.findIndex((chat) => chat.id === id)
    if (position < 0) return
    chatList.value.splice(position, 1)
    changed(id)
  }

  function updateChatInList(id: string, fields: Partial<Chat>): void {
    const chat = findChat(id)
    if (!chat) return
    Object.assign(chat, fields)
    changed(id)
  }

  function setLoadingChats(loading: boolean): void {
    isLoadingChats.value = loading
  }

  /** A plain flag, no count: marking twice and clearing once leaves the conversation unmarked. */
  function setChatBusy(id: string, busy: boolean): void {
    if (busy) busyMarks.set(id, true)
    else busyMarks.delete(id)
  }

  function isChatBusy(id: string): boolean {
    return busyMarks.has(id)
  }

  function updateChatMetadata(id: string, values: Partial<Pick<Chat, 'messageCount' | 'lastMsgPreview'>>): void {
    const chat = findChat(id)
    if (!chat) return
    if (values.messageCount !== undefined) chat.messageCount = values.messageCount
    if (values.lastMsgPreview !== undefined) chat.lastMsgPreview = values.lastMsgPreview
    changed(id)
  }

  /** Copies the stored count and preview onto the list entry, after a message was stored or deleted. */
  async function refreshChatMetadata(id: string): Promise<void> {
    const result = await ChatDataService.getInstance().getChat(id)
    if (result.success && result.chat) updateChatMetadata(id, result.chat)
  }

  /**
   * Applies a conversation's own settings: in memory at once, so the next request uses them, then in storage;
   * when storing fails the entry gets its earlier values back. Answers whether they were stored, so that the dialog
   * can say a save failed.
   */
  async function updateChatConfig(id: string, config: ChatConfig): Promise<{ success: true } | { success: false; error: string }> {
    const chat = findChat(id)
    const before = chat && { ...chat }
    if (chat) {
      chat.systemPrompt = config.systemPrompt
      for (const field of CONFIG_FIELDS) {
        if (config[field] !== undefined) Object.assign(chat, { [field]: config[field] })
      }
      changed(id)
    }
    const result = await ChatDataService.getInstance().updateChat(id, { ...config })
    if (result.success) return { success: true }
    console.error('[ChatStore] 更新会话配置失败:', result.error)
    if (chat && before) {
      chat.systemPrompt = before.systemPrompt
      for (const field of CONFIG_FIELDS) Object.assign(chat, { [field]: before[field] })
      changed(id)
    }
    return { success: false, error: result.error }
  }

  return {
    chatList,
    isLoadingChats,
    isSidebarCollapsed,
    chatBusyStates,
    scrollTo,
    setChatList,
    startListRead,
    applyListRead,
    endListRead,
    addChatToList,
    removeChatFromList,
    updateChatInList,
    setLoadingChats,
    setChatBusy,
    isChatBusy,
    updateChatMetadata,
    refreshChatMetadata,
    updateChatConfig,
  }
})
