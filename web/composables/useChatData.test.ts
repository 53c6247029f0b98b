import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { routes } from '@/router'
import { chatDatabase } from '@/services/chatDatabase'
import { ChatDataService } from '@/services/chatDataService'
import { MessageDataService } from '@/services/messageDataService'
import { MessageStatus, type Chat, type Message } from '@/services/records'
import { resetDatabases } from '@/services/testDatabases'
import { useChatStore } from '@/stores/chat'
import { useMessageStore } from '@/stores/message'
import { quietConsole } from '@/tests/quietConsole'
import { flush, mountComposable, toastTexts } from '@/tests/withProviders'
import { useChatData } from './useChatData'

/** The databases and the emulator answer slowly on a busy machine. */
const eventually = { timeout: 10_000 }

type LoadAnswer = Awaited<ReturnType<ChatDataService['loadChatWithMessages']>>

let router: Router
let unmount: (() => void) | undefined

const chat = (id: string): Chat => ({ id, short: id, time: 1, lastMsgPreview: '', messageCount: 0, pinned: false })
const message = (id: string, text: string): Message => ({
  id,
  content: text,
  short: '',
  role: 'user',
  status: MessageStatus.COMPLETED,
  timestamp: 1,
})

async function setUp(path = '/') {
  const pinia = createPinia()
  setActivePinia(pinia)
  router = createRouter({ history: createMemoryHistory(), routes })
  await router.push(path)
  const mounted = mountComposable(useChatData, [pinia, router])
  unmount = () => mounted.wrapper.unmount()
  await flush()
  return mounted.value
}

/** Holds each conversation's load until the test answers it. */
function controlLoads() {
  const pending = new Map<string, (answer: LoadAnswer) => void>()
  vi.spyOn(ChatDataService.prototype, 'loadChatWithMessages').mockImplementation(
    (id) => new Promise((resolve) => pending.set(id, resolve)),
  )
  return async (id: string, answer: LoadAnswer) => {
    pending.get(id)?.(answer)
    await flush()
  }
}

beforeEach(async () => {
  await resetDatabases()
  localStorage.clear()
  document.body.innerHTML = ''
  quietConsole()
})

afterEach(() => {
  unmount?.()
  vi.restoreAllMocks()
})

describe('useChatData', () => {
  it('returns to the draft page with "加载聊天失败" for a conversation that does not exist', async () => {
    await setUp()
    await router.push('/chat/no-such-conversation')
    await vi.waitFor(() => expect(router.currentRoute.value.name).toBe('Layout'), eventually)
    expect(toastTexts()).toEqual(['加载聊天失败'])
    expect(useMessageStore().hasMessages('no-such-conversation')).toBe(false)
  })

  it('loads the list, and the messages of a conversation when it is opened', async () => {
    const created = await ChatDataService.getInstance().createChat('stored', 10)
    if (!created.success) throw new Error(created.error)
    await MessageDataService.getInstance().createMessage(created.chat.id, 'a question', 'user')
    const data = await setUp()
    expect(useChatStore().chatList.map((entry) => entry.id)).toEqual([created.chat.id])
    await router.push(`/chat/${created.chat.id}`)
    await vi.waitFor(() => expect(useMessageStore().isLoadingMessages).toBe(false), eventually)
    expect(data.currentMessages.value.map((entry) => entry.content)).toEqual(['a question'])
    expect(data.isMsgListEmpty.value).toBe(false)
    expect(useChatStore().chatList[0]).toMatchObject({ messageCount: 1, lastMsgPreview: 'a question' })
  })

  it('shows first the most recently created conversations, which head the list once all are read, then all of them', async () => {
    // Created in the order of their names, and updated the other way round: the oldest were written to last.
    const records = Array.from({ length: 60 }, (_, index) => ({ ...chat(`c${String(index).padStart(2, '0')}`), time: 1000 + index, updated: 5000 - index }))
    await chatDatabase.chats.bulkPut(records)
    const listed: string[][] = []
    const loadAll = vi.spyOn(ChatDataService.prototype, 'loadAllChats')
    loadAll.mockImplementation(async function (this: ChatDataService) {
      listed.push(useChatStore().chatList.map((entry) => entry.id))
      loadAll.mockRestore()
      return this.loadAllChats()
    })
    await setUp()
    const ids = records.map((record) => record.id)
    await vi.waitFor(() => expect(useChatStore().chatList.map((entry) => entry.id)).toEqual(ids), eventually)
    expect(listed).toEqual([ids.slice(10)])
  })

  it('shows on the first screen the pinned conversations that head the list, however old they are', async () => {
    const records = Array.from({ length: 60 }, (_, index) => ({ ...chat(`c${String(index).padStart(2, '0')}`), time: 1000 + index, updated: 1000 + index }))
    await chatDatabase.chats.bulkPut(records.map((record) => ({ ...record, pinned: record.id === 'c02' })))
    await setUp()
    await vi.waitFor(() => expect(useChatStore().chatList).toHaveLength(60), eventually)
    unmount?.()
    // Pinned and unpinned after the list was read, as the conversation's menu does it.
    await ChatDataService.getInstance().updateChat('c04', { pinned: true })
    await ChatDataService.getInstance().updateChat('c02', { pinned: false })
    const firstScreens: string[][] = []
    const loadAll = vi.spyOn(ChatDataService.prototype, 'loadAllChats')
    loadAll.mockImplementation(async function (this: ChatDataService) {
      firstScreens.push(useChatStore().chatList.map((entry) => entry.id))
      loadAll.mockRestore()
      return this.loadAllChats()
    })
    await setUp()
    await vi.waitFor(() => expect(firstScreens).toHaveLength(1), eventually)
    const newestFifty = records.map((record) => record.id).slice(10).reverse()
    expect(firstScreens[0]).toEqual(['c04', ...newestFifty])
  })

  it('keeps what changed in the list while the whole list was being read: a new, a renamed and a deleted conversation', async () => {
    const records = Array.from({ length: 60 }, (_, index) => ({ ...chat(`c${String(index).padStart(2, '0')}`), time: 1000 + index, updated: 1000 + index }))
    await chatDatabase.chats.bulkPut(records)
    let release: (() => void) | undefined
    const loadAll = vi.spyOn(ChatDataService.prototype, 'loadAllChats')
    loadAll.mockImplementation(async function (this: ChatDataService) {
      loadAll.mockRestore()
      const read = await this.loadAllChats()
      await new Promise<void>((resolve) => (release = resolve))
      return read
    })
    await setUp()
    await vi.waitFor(() => expect(release).toBeDefined(), eventually)
    const store = useChatStore()
    store.addChatToList(chat('new'))
    store.updateChatInList('c59', { short: 'renamed' })
    store.removeChatFromList('c58')
    release?.()
    await vi.waitFor(() => expect(store.chatList).toHaveLength(60), eventually)
    expect(store.chatList.map((entry) => entry.id)).toContain('new')
    expect(store.chatList.map((entry) => entry.id)).not.toContain('c58')
    expect(store.chatList.find((entry) => entry.id === 'c59')?.short).toBe('renamed')
  })

  it('reads all the conversations in a page loaded hidden, which paints no frame until shown', async () => {
    await chatDatabase.chats.bulkPut(Array.from({ length: 60 }, (_, index) => ({ ...chat(`c${index}`), updated: index })))
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden')
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation(() => 0)
    await setUp()
    await vi.waitFor(() => expect(useChatStore().chatList).toHaveLength(60), eventually)
  })

  it('ignores a slower load that fails after the reader moved on to another conversation', async () => {
    const answer = controlLoads()
    const data = await setUp()
    await router.push('/chat/a')
    await flush()
    await router.push('/chat/b')
    await flush()
    await answer('a', { success: false, error: 'gone' })
    expect(router.currentRoute.value.fullPath).toBe('/chat/b')
    expect(toastTexts()).toEqual([])
    expect(useMessageStore().isLoadingMessages).toBe(true)

    await answer('b', { success: true, chat: chat('b'), messages: [message('m1', 'hello b')] })
    expect(data.currentMessages.value.map((entry) => entry.id)).toEqual(['m1'])
    expect(useMessageStore().isLoadingMessages).toBe(false)
    expect(useChatStore().chatList.find((entry) => entry.id === 'b')).toMatchObject({ messageCount: 1, lastMsgPreview: 'hello b' })
  })

  it('shows the draft page at once when the reader leaves a conversation that is still loading', async () => {
    const answer = controlLoads()
    const data = await setUp()
    await router.push('/chat/slow')
    await flush()
    expect(useMessageStore().isLoadingMessages).toBe(true)
    await router.push('/')
    await flush()
    expect(useMessageStore().isLoadingMessages).toBe(false)
    expect(data.isMsgListEmpty.value).toBe(true)
    await answer('slow', { success: false, error: 'slow failure' })
    expect(router.currentRoute.value.fullPath).toBe('/')
    expect(toastTexts()).toEqual([])
  })

  it('does not load a conversation whose messages are in memory', async () => {
    const loads = vi.spyOn(ChatDataService.prototype, 'loadChatWithMessages')
    await setUp()
    useMessageStore().setMessages('held', [message('m', 'x')])
    await router.push('/chat/held')
    await flush()
    expect(loads).not.toHaveBeenCalled()
  })
})
