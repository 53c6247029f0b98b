import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { h, ref } from 'vue'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import type { VueWrapper } from '@vue/test-utils'
import { routes } from '@/router'
import { ChatDataService } from '@/services/chatDataService'
import type { Chat } from '@/services/records'
import { resetDatabases } from '@/services/testDatabases'
import { useChatStore } from '@/stores/chat'
import { quietConsole } from '@/tests/quietConsole'
import { flush, mountWithProviders, toastTexts } from '@/tests/withProviders'
import { useChatListActions } from '@/composables/useChatListActions'
import ChatList from './ChatList.vue'
import RenameChatModal from './RenameChatModal.vue'

/** The databases and the emulator answer slowly on a busy machine. */
const eventually = { timeout: 10_000 }

let pinia: Pinia
let router: Router
let wrapper: VueWrapper | undefined

function setWidth(width: number): void {
  Object.defineProperty(window, 'innerWidth', { value: width, configurable: true })
  window.dispatchEvent(new Event('resize'))
}

/** Stores conversations created the given number of days ago (by calendar day, at noon). */
async function storeChats(entries: Array<{ title: string; daysAgo: number; pinned?: boolean }>): Promise<Chat[]> {
  const service = ChatDataService.getInstance()
  const chats: Chat[] = []
  for (const { title, daysAgo, pinned } of entries) {
    const created = await service.createChat(title, 10)
    if (!created.success) throw new Error(created.error)
    const noon = new Date()
    noon.setHours(12, 0, 0, 0)
    noon.setDate(noon.getDate() - daysAgo)
    const time = noon.getTime()
    chats.push({ ...created.chat, time, pinned: pinned ?? false })
  }
  return chats
}

async function mountList(chats: Chat[], path = '/'): Promise<void> {
  await router.push(path)
  useChatStore().setChatList(chats)
  wrapper = mountWithProviders(ChatList, [pinia, router])
  await flush()
}

function shown(): string[] {
  return [...document.querySelectorAll('.category-header, .chat-item')].map((node) =>
    node.classList.contains('category-header') ? `# ${node.textContent}` : (node.textContent ?? '').trim(),
  )
}

async function typeSearch(text: string): Promise<void> {
  const input = document.querySelector('.search-input') as HTMLInputElement
  input.value = text
  input.dispatchEvent(new Event('input'))
  await flush()
}

beforeEach(async () => {
  // happy-dom lays nothing out; the list draws the rows that fit its height, so it gets a window's.
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(800)
  await resetDatabases()
  localStorage.clear()
  document.body.innerHTML = ''
  setWidth(1280)
  quietConsole()
  pinia = createPinia()
  setActivePinia(pinia)
  router = createRouter({ history: createMemoryHistory(), routes })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('ChatList', () => {
  it('shows the pinned first without a header, then the day groups in order, each newest first', async () => {
    const chats = await storeChats([
      { title: 'ten days', daysAgo: 10 },
      { title: 'today', daysAgo: 0 },
      { title: 'yesterday', daysAgo: 1 },
      { title: 'three days', daysAgo: 3 },
      { title: 'pinned old', daysAgo: 20, pinned: true },
      { title: '', daysAgo: 2 },
    ])
    await mountList(chats)
    expect(shown()).toEqual(['pinned old', '# 今天', 'today', '# 昨天', 'yesterday', '# 7天内', '新的对话', 'three days', '# 更早', 'ten days'])
  })

  it('marks the conversation on screen, and none on the draft page', async () => {
    const chats = await storeChats([{ title: 'one', daysAgo: 0 }, { title: 'two', daysAgo: 0 }])
    await mountList(chats, `/chat/${chats[1].id}`)
    expect([...document.querySelectorAll('.chat-item.active')].map((node) => node.textContent?.trim())).toEqual(['two'])
    await router.push('/')
    await flush()
    expect(document.querySelectorAll('.chat-item.active')).toHaveLength(0)
  })

  it('says "暂无会话" for an empty list and "未找到匹配的对话" for a search that finds nothing', async () => {
    await mountList([])
    expect(document.querySelector('.empty-line')?.textContent).toBe('暂无会话')
    await typeSearch('nothing')
    expect(document.querySelector('.empty-line')).toBeNull()
    expect(document.querySelector('[data-testid="search-spinner"]')).not.toBeNull()
    await vi.waitFor(() => expect(document.querySelector('.empty-line')?.textContent).toBe('未找到匹配的对话'), eventually)
    expect(document.querySelector('[data-testid="search-spinner"]')).toBeNull()
  })

  it('shows the search results without headers, and the groups again as soon as the box is emptied', async () => {
    const chats = await storeChats([
      { title: 'apple pie', daysAgo: 5 },
      { title: 'pear', daysAgo: 0 },
      { title: 'Apple tart', daysAgo: 1, pinned: true },
    ])
    await mountList(chats)
    await typeSearch('APPLE')
    await vi.waitFor(() => expect(shown()).toEqual(['Apple tart', 'apple pie']), eventually)
    await typeSearch('')
    expect(shown()).toEqual(['Apple tart', '# 今天', 'pear', '# 7天内', 'apple pie'])
  })

  it('says that the search index is being built while a search answers without it, and no longer once it is built', async () => {
    const chats = await storeChats([{ title: 'apple pie', daysAgo: 0 }])
    vi.spyOn(ChatDataService.prototype, 'searchAmong').mockResolvedValue({ success: true, chats, indexing: true })
    let built = () => {}
    vi.spyOn(ChatDataService.prototype, 'searchIndexBuilt').mockImplementation(() => new Promise<void>((resolve) => (built = resolve)))
    await mountList(chats)
    const notice = () => document.querySelector('[data-testid="index-notice"]')?.textContent
    await typeSearch('apple')
    await vi.waitFor(() => expect(notice()).toBe('正在建立搜索索引，搜索会慢一些'), eventually)
    expect(shown()).toEqual(['apple pie'])
    built()
    await vi.waitFor(() => expect(notice()).toBeUndefined(), eventually)
    expect(shown()).toEqual(['apple pie'])
  })

  it('says so already while the first search during the indexing runs', async () => {
    vi.spyOn(ChatDataService.prototype, 'isSearchIndexBuilding').mockReturnValue(true)
    vi.spyOn(ChatDataService.prototype, 'searchIndexBuilt').mockReturnValue(new Promise(() => {}))
    vi.spyOn(ChatDataService.prototype, 'searchAmong').mockReturnValue(new Promise(() => {}))
    await mountList([])
    await typeSearch('apple')
    await vi.waitFor(() => expect(document.querySelector('[data-testid="index-notice"]')).not.toBeNull(), eventually)
    expect(document.querySelector('[data-testid="search-spinner"]')).not.toBeNull()
  })

  it('starts collapsed in a narrow window, and collapses after opening a conversation there', async () => {
    const chats = await storeChats([{ title: 'one', daysAgo: 0 }])
    setWidth(600)
    await mountList(chats)
    const chatStore = useChatStore()
    expect(chatStore.isSidebarCollapsed).toBe(true)
    expect(document.querySelector('.search-input')).toBeNull()
    chatStore.isSidebarCollapsed = false
    await flush()
    ;(document.querySelector('.chat-item') as HTMLElement).click()
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe(`/chat/${chats[0].id}`), eventually)
    await flush()
    expect(chatStore.isSidebarCollapsed).toBe(true)
  })
})

describe('useChatListActions', () => {
  async function actionsWith(chats: Chat[]) {
    useChatStore().setChatList(chats)
    let actions: ReturnType<typeof useChatListActions> | undefined
    wrapper = mountWithProviders({ setup: () => ((actions = useChatListActions()), () => null) }, [pinia, router])
    await flush()
    return actions as ReturnType<typeof useChatListActions>
  }
  it('pins and unpins, storing the change and copying it onto the entry', async () => {
    const [chat] = await storeChats([{ title: 'one', daysAgo: 0 }])
    const actions = await actionsWith([chat])
    await actions.handlePinChatItem(useChatStore().chatList[0])
    expect(useChatStore().chatList[0].pinned).toBe(true)
    await actions.handlePinChatItem(useChatStore().chatList[0])
    await flush()
    expect(useChatStore().chatList[0].pinned).toBe(false)
    expect(toastTexts()).toEqual(['置顶成功', '取消置顶成功'])
    const stored = await ChatDataService.getInstance().loadAllChats()
    expect(stored.success && stored.chats[0].pinned).toBe(false)
  })

  it('renames, and keeps the old title when storing fails', async () => {
    const [chat] = await storeChats([{ title: 'old', daysAgo: 0 }])
    const actions = await actionsWith([chat])
    await actions.handleRenameConfirm(chat.id, 'new title')
    expect(useChatStore().chatList[0].short).toBe('new title')
    vi.spyOn(ChatDataService.prototype, 'updateChat').mockResolvedValueOnce({ success: false, error: 'disk' })
    await actions.handleRenameConfirm(chat.id, 'never')
    await flush()
    expect(useChatStore().chatList[0].short).toBe('new title')
    expect(toastTexts()).toEqual(['重命名成功', '重命名失败'])
  })

  it('deletes without asking and says so', async () => {
    const [chat] = await storeChats([{ title: 'doomed', daysAgo: 0 }])
    const actions = await actionsWith([chat])
    await actions.handleDeleteChatItem(chat)
    await flush()
    expect(useChatStore().chatList).toEqual([])
    expect(toastTexts()).toEqual(['删除成功'])
  })
})

describe('RenameChatModal', () => {
  async function openDialog(short: string) {
    const confirmed: Array<[string, string]> = []
    const shows: boolean[] = []
    const show = ref(false)
    const item: Chat = { id: 'c1', short, time: 1, lastMsgPreview: '', messageCount: 0, pinned: false }
    const Host = () =>
      h(RenameChatModal, {
        show: show.value,
        chatItem: item,
        'onUpdate:show': (value: boolean) => {
          shows.push(value)
          show.value = value
        },
        onConfirm: (id: string, title: string) => confirmed.push([id, title]),
      })
    wrapper = mountWithProviders(Host, [pinia])
    show.value = true
    await flush()
    const input = document.querySelector('.rename-input input') as HTMLInputElement
    return { confirmed, shows, input }
  }

  async function setTitle(input: HTMLInputElement, text: string): Promise<void> {
    input.value = text
    input.dispatchEvent(new Event('input'))
    await flush()
  }

  function pressEnter(input: HTMLInputElement): Promise<void> {
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }))
    return flush()
  }

  it('opens with the title, or "新的对话" for an untitled conversation', async () => {
    const { input } = await openDialog('')
    expect(input.value).toBe('新的对话')
    expect(document.body.textContent).toContain('重命名会话')
  })

  it('confirms a trimmed new title with Enter and closes', async () => {
    const { input, confirmed, shows } = await openDialog('old')
    await setTitle(input, '  new  ')
    await pressEnter(input)
    expect(confirmed).toEqual([['c1', 'new']])
    expect(shows).toEqual([false])
  })

  it('closes without a word for the same title with spaces around it', async () => {
    const { input, confirmed, shows } = await openDialog('same')
    await setTitle(input, ' same ')
    await pressEnter(input)
    expect(confirmed).toEqual([])
    expect(shows).toEqual([false])
    expect(toastTexts()).toEqual([])
  })

  it('stays open with a warning for a blank title', async () => {
    const { input, confirmed, shows } = await openDialog('old')
    await setTitle(input, '   ')
    await pressEnter(input)
    expect(confirmed).toEqual([])
    expect(shows).toEqual([])
    expect(toastTexts()).toEqual(['会话标题不能为空'])
  })
})

