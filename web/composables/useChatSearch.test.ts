import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { ChatDataService } from '@/services/chatDataService'
import type { Chat } from '@/services/records'
import { chatDatabase } from '@/services/chatDatabase'
import { captureConsole } from '@/services/testDatabases'
import { useChatStore } from '@/stores/chat'
import { mountComposable } from '@/tests/withProviders'
import { SEARCH_DEBOUNCE_MS, useChatSearch } from './useChatSearch'

type SearchAnswer = Awaited<ReturnType<ChatDataService['searchAmong']>>

const chat = (id: string): Chat => ({ id, short: id, time: 1, lastMsgPreview: '', messageCount: 0, pinned: false })

/** Holds every search's answer until the test releases it, in any order. */
function controlSearches() {
  const pending = new Map<string, (answer: SearchAnswer | Error) => void>()
  const calls: string[] = []
  const searchedAmong: string[][] = []
  const partial = new Map<string, (chats: Chat[]) => void>()
  vi.spyOn(ChatDataService.prototype, 'searchAmong').mockImplementation(
    (query, chats, found) =>
      new Promise((resolve, reject) => {
        calls.push(query)
        searchedAmong.push(chats.map((entry) => entry.id))
        if (found) partial.set(query, found)
        pending.set(query, (answer) => (answer instanceof Error ? reject(answer) : resolve(answer)))
      }),
  )
  return {
    calls,
    searchedAmong,
    /** Reports conversations found so far by a search still running. */
    found(query: string, chats: Chat[]) {
      partial.get(query)?.(chats)
    },
    async answer(query: string, answer: SearchAnswer | Error) {
      pending.get(query)?.(answer)
      await vi.advanceTimersByTimeAsync(0)
    },
  }
}

let unmount: (() => void) | undefined

function setUp() {
  const mounted = mountComposable(useChatSearch)
  unmount = () => mounted.wrapper.unmount()
  return mounted.value
}

async function type(search: ReturnType<typeof setUp>, query: string): Promise<void> {
  search.searchQuery.value = query
  await nextTick()
}

/** Types each query in turn, each left to settle until its search starts. */
async function searchInTurn(search: ReturnType<typeof setUp>, ...queries: string[]): Promise<void> {
  for (const query of queries) {
    await type(search, query)
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
  }
}

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  // The indexing goes on past each test unless a test ends it.
  vi.spyOn(ChatDataService.prototype, 'searchIndexBuilt').mockReturnValue(new Promise(() => {}))
})

afterEach(() => {
  unmount?.()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('useChatSearch', () => {
  it('shows the spinner at once and searches 300 ms after the last keystroke, with the query as typed', async () => {
    const searches = controlSearches()
    const search = setUp()
    await type(search, 'a')
    expect(search.isSearching.value).toBe(true)
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS - 1)
    await type(search, 'ab ')
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS - 1)
    expect(searches.calls).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(searches.calls).toEqual(['ab '])
    await searches.answer('ab ', { success: true, chats: [chat('found')], indexing: false })
    expect(search.searchResults.value.map((entry) => entry.id)).toEqual(['found'])
    expect(search.isSearching.value).toBe(false)
  })

  it('shows only the answer to the latest query when an older search ends last', async () => {
    const searches = controlSearches()
    const search = setUp()
    await searchInTurn(search, 'old', 'new')
    expect(searches.calls).toEqual(['old', 'new'])

    await searches.answer('new', { success: true, chats: [chat('new-hit')], indexing: false })
    await searches.answer('old', { success: true, chats: [chat('old-hit')], indexing: false })
    expect(search.searchResults.value.map((entry) => entry.id)).toEqual(['new-hit'])
    expect(search.isSearching.value).toBe(false)
  })

  it('keeps the spinner until the latest search has answered', async () => {
    const searches = controlSearches()
    const search = setUp()
    await searchInTurn(search, 'old', 'new')
    await searches.answer('old', { success: true, chats: [chat('old-hit')], indexing: false })
    expect(search.searchResults.value).toEqual([])
    expect(search.isSearching.value).toBe(true)
  })

  it('ignores a search still running when the box is emptied', async () => {
    const searches = controlSearches()
    const search = setUp()
    await searchInTurn(search, 'word')
    await type(search, ' ')
    expect(search.isSearching.value).toBe(false)
    await searches.answer('word', { success: true, chats: [chat('late')], indexing: false })
    expect(search.searchResults.value).toEqual([])
    expect(search.isSearching.value).toBe(false)
  })

  it('narrows a longer query to the last answer, until something is stored', async () => {
    const searches = controlSearches()
    const search = setUp()
    useChatStore().setChatList(['a', 'b', 'c'].map(chat))
    await searchInTurn(search, 'Te')
    await searches.answer('Te', { success: true, chats: [chat('a'), chat('c')], indexing: true })
    expect(search.isIndexBuilding.value).toBe(true)
    await searchInTurn(search, 'tea')
    await searches.answer('tea', { success: true, chats: [chat('c')], indexing: false })
    expect(search.isIndexBuilding.value).toBe(false)
    await searchInTurn(search, 'pot')
    await searches.answer('pot', { success: true, chats: [chat('b')], indexing: false })
    await searchInTurn(search, 'pots')
    await searches.answer('pots', { success: true, chats: [chat('b')], indexing: false })
    // The database's own timers run for real while it stores.
    vi.useRealTimers()
    await chatDatabase.save({ ...chat('b'), short: 'renamed', updated: 2 })
    vi.useFakeTimers()
    await searchInTurn(search, 'potsherd')
    expect(searches.searchedAmong).toEqual([['a', 'b', 'c'], ['a', 'c'], ['a', 'b', 'c'], ['b'], ['a', 'b', 'c']])
  })

  it.each([
    { name: 'a failure result', answer: { success: false, error: 'broken' } as SearchAnswer, line: '搜索失败: broken' },
    { name: 'a thrown error', answer: new Error('thrown'), line: '搜索出错: Error: thrown' },
  ])('empties the results after $name and logs it', async ({ answer, line }) => {
    const errors = captureConsole('error')
    const searches = controlSearches()
    const search = setUp()
    await searchInTurn(search, 'first')
    await searches.answer('first', { success: true, chats: [chat('hit')], indexing: false })
    await searchInTurn(search, 'second')
    await searches.answer('second', answer)
    expect(search.searchResults.value).toEqual([])
    expect(search.isSearching.value).toBe(false)
    expect(errors).toEqual([line])
  })

  it('shows the conversations found so far while the search runs, only for the query in the box', async () => {
    const searches = controlSearches()
    const search = setUp()
    await searchInTurn(search, 'old', 'new')
    searches.found('old', [chat('stale')])
    expect(search.searchResults.value).toEqual([])
    searches.found('new', [chat('a')])
    expect(search.searchResults.value).toEqual([chat('a')])
    expect(search.isSearching.value).toBe(true)
    searches.found('new', [chat('a'), chat('b')])
    await searches.answer('new', { success: true, chats: [chat('a'), chat('b'), chat('c')], indexing: false })
    expect(search.searchResults.value).toEqual([chat('a'), chat('b'), chat('c')])
    expect(search.isSearching.value).toBe(false)
  })

  it('says the index is being built until it is, without another keystroke', async () => {
    const searches = controlSearches()
    let building = true
    let built = () => {}
    vi.spyOn(ChatDataService.prototype, 'isSearchIndexBuilding').mockImplementation(() => building)
    vi.spyOn(ChatDataService.prototype, 'searchIndexBuilt').mockImplementation(() => new Promise<void>((resolve) => (built = resolve)))
    const search = setUp()
    await searchInTurn(search, 'tea')
    expect(search.isIndexBuilding.value).toBe(true)
    await searches.answer('tea', { success: true, chats: [chat('a')], indexing: true })
    expect(search.isIndexBuilding.value).toBe(true)
    building = false
    built()
    await vi.advanceTimersByTimeAsync(0)
    expect(search.isIndexBuilding.value).toBe(false)
  })

  it('searches again once the list is read, when the query was typed before', async () => {
    const searches = controlSearches()
    const search = setUp()
    const store = useChatStore()
    store.setLoadingChats(true)
    await searchInTurn(search, 'tea')
    await searches.answer('tea', { success: true, chats: [], indexing: false })
    store.setChatList(['a', 'b'].map(chat))
    store.setLoadingChats(false)
    await nextTick()
    expect(search.isSearching.value).toBe(true)
    await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS)
    expect(searches.searchedAmong).toEqual([[], ['a', 'b']])
    await searches.answer('tea', { success: true, chats: [chat('b')], indexing: false })
    expect(search.searchResults.value).toEqual([chat('b')])
  })
})
