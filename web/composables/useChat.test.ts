import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ChatDataService } from '@/services/chatDataService'
import { chatDatabase } from '@/services/chatDatabase'
import { MessageDataService } from '@/services/messageDataService'
import { MessageStatus, type Chat } from '@/services/records'
import { resetDatabases } from '@/services/testDatabases'
import { useChatStore } from '@/stores/chat'
import { useMessageStore } from '@/stores/message'
import { readerState, setReasoningOpen } from '@/stores/readerState'
import { useSettingStore } from '@/stores/setting'
import { quietConsole, type ConsoleLines } from '@/tests/quietConsole'
import { createTestApp, type TestApp } from '@/tests/testApp'
import { useChat } from './useChat'
import { useCurrentChatId } from './useCurrentChatId'

let consoleLines: ConsoleLines
let clock = 1_000_000

beforeEach(async () => {
  consoleLines = quietConsole()
  localStorage.clear()
  await resetDatabases()
  // Each step is a later millisecond, so "most recently updated" follows the order of the steps.
  vi.spyOn(Date, 'now').mockImplementation(() => (clock += 10))
})
afterEach(() => vi.restoreAllMocks())

async function storedChat(title: string): Promise<Chat> {
  const created = await ChatDataService.getInstance().createChat(title, 10)
  if (!created.success) throw new Error(created.error)
  return created.chat
}

async function listedApp(path: string, chats: Chat[]): Promise<TestApp> {
  const app = await createTestApp(path)
  useChatStore().setChatList(chats)
  return app
}

describe('useCurrentChatId', () => {
  it.each([
    ['/', '0'],
    ['/chat/3f2a', '3f2a'],
    ['/setting/api', '0'],
  ])(
    'on %s answers %s',
    async (path, expected) => {
      const app = await createTestApp(path)
      expect(app.use(useCurrentChatId).chatId.value).toBe(expected)
    },
    // Entering the settings route loads the settings page, which takes a while the first time on a busy machine.
    30_000,
  )

  it('follows the address', async () => {
    const app = await createTestApp('/')
    const { chatId } = app.use(useCurrentChatId)
    await app.router.push('/chat/abc')
    expect(chatId.value).toBe('abc')
  })
})

describe('createChat', () => {
  it('gives the conversation the history setting of this moment', async () => {
    const app = await createTestApp('/')
    useSettingStore().setHistoryMsgCount(4)
    const created = await app.use(useChat).createChat()
    expect(created).toMatchObject({ success: true, chat: { short: '', historyMsgCount: 4, lastMsgPreview: '新的对话' } })
  })
})

describe('deleteChatAndSwitch', () => {
  it('moves from the deleted conversation on screen to the most recently updated other one, with its messages', async () => {
    const [older, newer, open] = [await storedChat('older'), await storedChat('newer'), await storedChat('open')]
    await MessageDataService.getInstance().createMessage(newer.id, 'hello', 'user')
    const app = await listedApp(`/chat/${open.id}`, [open, newer, older])
    expect(await app.use(useChat).deleteChatAndSwitch(open.id)).toEqual({ success: true })
    expect(app.router.currentRoute.value.fullPath).toBe(`/chat/${newer.id}`)
    expect(useMessageStore().getMessages(newer.id).map((message) => message.content)).toEqual(['hello'])
    expect(useChatStore().chatList.map((chat) => chat.id)).toEqual([newer.id, older.id])
    expect(await chatDatabase.getChatById(open.id)).toBeUndefined()
  })

  it('leaves the reader where they are when the deleted conversation is not on screen, forgetting what they did to its messages', async () => {
    const [shown, other] = [await storedChat('shown'), await storedChat('other')]
    const app = await listedApp(`/chat/${shown.id}`, [other, shown])
    const created = await MessageDataService.getInstance().createMessage(other.id, 'hello', 'user')
    if (!created.success) throw new Error(created.error)
    useMessageStore().setMessages(other.id, [created.message])
    setReasoningOpen(created.message.id, true)
    expect(await app.use(useChat).deleteChatAndSwitch(other.id)).toEqual({ success: true })
    expect(readerState(created.message.id)).toBeUndefined()
    expect(app.router.currentRoute.value.fullPath).toBe(`/chat/${shown.id}`)
    expect(useChatStore().chatList.map((chat) => chat.id)).toEqual([shown.id])
  })

  it('lets go of the messages it held of the deleted conversation', async () => {
    const [shown, other] = [await storedChat('shown'), await storedChat('other')]
    const app = await listedApp(`/chat/${shown.id}`, [other, shown])
    useMessageStore().setMessages(other.id, [{ id: 'm', content: 'x', short: 'x', role: 'user', status: MessageStatus.COMPLETED, timestamp: 1 }])
    await app.use(useChat).deleteChatAndSwitch(other.id)
    expect(useMessageStore().messageMap.has(other.id)).toBe(false)
  })

  it('moves to the draft page when the last conversation goes', async () => {
    const only = await storedChat('only')
    const app = await listedApp(`/chat/${only.id}`, [only])
    expect(await app.use(useChat).deleteChatAndSwitch(only.id)).toEqual({ success: true })
    expect(app.router.currentRoute.value.fullPath).toBe('/')
    expect(useChatStore().chatList).toEqual([])
  })

  it('keeps the list and the page when the deletion fails', async () => {
    const chat = await storedChat('kept')
    const app = await listedApp(`/chat/${chat.id}`, [chat])
    vi.spyOn(chatDatabase, 'deleteChat').mockRejectedValue(new Error(''))
    expect(await app.use(useChat).deleteChatAndSwitch(chat.id)).toEqual({ success: false, error: '删除聊天失败' })
    expect(useChatStore().chatList).toHaveLength(1)
    expect(app.router.currentRoute.value.fullPath).toBe(`/chat/${chat.id}`)
    expect(consoleLines.error).toContain('[useChat] 删除聊天并查找下一个激活聊天失败: 删除聊天失败')
  })

  it('settles an answer that a closed page left unfinished in the conversation it moves to', async () => {
    const [next, open] = [await storedChat('next'), await storedChat('open')]
    const messages = MessageDataService.getInstance()
    await messages.createMessage(next.id, 'question', 'user')
    await messages.createMessage(next.id, '', 'assistant', { status: MessageStatus.THINKING })
    const app = await listedApp(`/chat/${open.id}`, [open, next])
    await app.use(useChat).deleteChatAndSwitch(open.id)
    expect(useMessageStore().getMessages(next.id)[1]).toMatchObject({ status: 'error', errorMsg: expect.stringContaining('中断') })
  })
})

describe('exportChatHistory', () => {
  it('lists every conversation, newest first, each with its messages in order', async () => {
    const first = await storedChat('first')
    await storedChat('second')
    const messages = MessageDataService.getInstance()
    await messages.createMessage(first.id, 'one', 'user')
    await messages.createMessage(first.id, 'two', 'assistant')
    const app = await createTestApp('/')
    const exported = await app.use(useChat).exportChatHistory()
    if (!exported.success) throw new Error(exported.error)
    expect(exported.data.map((chat) => [chat.short, chat.messages.map((message) => message.content)])).toEqual([
      ['first', ['one', 'two']],
      ['second', []],
    ])
  })

  it('fails with the listing error', async () => {
    const app = await createTestApp('/')
    vi.spyOn(chatDatabase, 'getAllChats').mockRejectedValue(new Error(''))
    expect(await app.use(useChat).exportChatHistory()).toEqual({ success: false, error: '加载聊天失败' })
    expect(consoleLines.error).toContain('[useChat] 导出聊天历史失败: 加载聊天失败')
  })
})
