import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { ChatDataService } from '@/services/chatDataService'
import { chatDatabase } from '@/services/chatDatabase'
import { MessageDataService } from '@/services/messageDataService'
import type { Chat } from '@/services/records'
import { resetDatabases } from '@/services/testDatabases'
import { quietConsole, type ConsoleLines } from '@/tests/quietConsole'
import { useChatStore } from './chat'

let consoleLines: ConsoleLines

beforeEach(async () => {
  consoleLines = quietConsole()
  localStorage.clear()
  await resetDatabases()
  setActivePinia(createPinia())
})
afterEach(() => vi.restoreAllMocks())

async function storedChat(): Promise<Chat> {
  const created = await ChatDataService.getInstance().createChat('', 10)
  if (!created.success) throw new Error(created.error)
  return created.chat
}

/** A new page: a fresh Pinia over what storage holds now. */
function reload() {
  setActivePinia(createPinia())
  return useChatStore()
}

describe('chat store', () => {
  it('keeps a busy mark without a count', () => {
    const store = useChatStore()
    store.setChatBusy('c', true)
    store.setChatBusy('c', true)
    expect(store.isChatBusy('c')).toBe(true)
    expect(store.chatBusyStates.get('c')).toBe(true)
    store.setChatBusy('c', false)
    expect(store.isChatBusy('c')).toBe(false)
  })

  it('keeps the collapsed side bar across a reload', async () => {
    const store = useChatStore()
    expect(store.isSidebarCollapsed).toBe(false)
    store.isSidebarCollapsed = true
    await nextTick()
    expect(localStorage.getItem('config/isSidebarCollapsed')).toBe('true')
    expect(reload().isSidebarCollapsed).toBe(true)
  })

  it('only warns until the message list installs its scroll function', () => {
    const store = useChatStore()
    store.scrollTo()
    expect(consoleLines.warn).toEqual(['未初始化滚动函数 bottom false'])
    const scroll = vi.fn()
    store.scrollTo = scroll
    store.scrollTo('bottom', true)
    expect(scroll).toHaveBeenCalledWith('bottom', true)
  })

  it('manages the list: a copy when set, appended, changed in place, removed, figures only when given', () => {
    const store = useChatStore()
    const given: Chat[] = [{ id: 'a', short: '', time: 1, lastMsgPreview: 'p', messageCount: 1, pinned: false }]
    store.setChatList(given)
    store.addChatToList({ ...given[0], id: 'b' })
    expect(given).toHaveLength(1)
    store.updateChatInList('a', { short: 'Title' })
    store.updateChatInList('missing', { short: 'x' })
    store.updateChatMetadata('a', { messageCount: 4 })
    store.updateChatMetadata('b', { messageCount: undefined, lastMsgPreview: 'new' })
    store.removeChatFromList('missing')
    expect(store.chatList.map(({ id, short, messageCount, lastMsgPreview }) => [id, short, messageCount, lastMsgPreview])).toEqual([
      ['a', 'Title', 4, 'p'],
      ['b', '', 1, 'new'],
    ])
    store.removeChatFromList('a')
    expect(store.chatList.map((chat) => chat.id)).toEqual(['b'])
  })

  it('refreshes an entry with the count and preview that storage holds', async () => {
    const store = useChatStore()
    const chat = await storedChat()
    store.setChatList([chat])
    await MessageDataService.getInstance().createMessage(chat.id, 'What is a kettle?', 'user')
    await store.refreshChatMetadata(chat.id)
    expect(store.chatList[0]).toMatchObject({ messageCount: 1, lastMsgPreview: 'What is a kettle?' })
  })
})

describe('updateChatConfig', () => {
  const config = {
    systemPrompt: 'Be brief.',
    historyMsgCount: 0,
    temperature: 0,
    maxTokens: undefined,
    topP: 0.5,
    frequencyPenalty: undefined,
    memoryTable: [{ keyword: 'kettle', content: 'The user owns a red kettle.' }],
  }

  it('applies the values at once and stores them, memory rows included, for the next page load', async () => {
    const store = useChatStore()
    const chat = await storedChat()
    store.setChatList([{ ...chat, maxTokens: 100 }])
    const applying = store.updateChatConfig(chat.id, config)
    expect(store.chatList[0]).toMatchObject({ systemPrompt: 'Be brief.', temperature: 0, maxTokens: 100 })
    await applying
    const listed = await ChatDataService.getInstance().loadAllChats()
    if (!listed.success) throw new Error(listed.error)
    expect(listed.chats[0]).toMatchObject({
      systemPrompt: 'Be brief.',
      historyMsgCount: 0,
      temperature: 0,
      topP: 0.5,
      memoryTable: [{ keyword: 'kettle', content: 'The user owns a red kettle.' }],
    })
  })

  it('puts the earlier values back when storing fails, and tells only the console', async () => {
    const store = useChatStore()
    const chat = await storedChat()
    const entry = { ...chat, systemPrompt: 'old', temperature: 1 }
    store.setChatList([entry])
    vi.spyOn(chatDatabase, 'updateChat').mockRejectedValue(new Error('quota exceeded'))
    await store.updateChatConfig(chat.id, config)
    expect(store.chatList[0]).toEqual(entry)
    expect(consoleLines.error).toContain('[ChatStore] 更新会话配置失败: quota exceeded')
  })
})
