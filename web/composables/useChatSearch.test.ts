import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { ChatDataService } from '@/services/chatDataService'
import type { Chat } from '@/services/records'
import { captureConsole } from '@/services/testDatabases'
import { mountComposable } from '@/tests/withProviders'
import { SEARCH_DEBOUNCE_MS, useChatSearch } from './useChatSearch'

type SearchAnswer = Awaited<ReturnType<ChatDataService['searchChats']>>

const chat = (id: string): Chat => ({ id, short: id, time: 1, lastMsgPreview: '', messageCount: 0, pinned: false })

/** Holds every search's answer until the test releases it, in any order. */
function controlSearches() {
  const pending = new Map<string, (answer: SearchAnswer | Error) => void>()
  const calls: string[] = []
  vi.spyOn(ChatDataService.prototype, 'searchChats').mockImplementation(
    (query) =>
      new Promise((resolve, reject) => {
        calls.push(query)
        pending.set(query, (answer) => (answer instanceof Error ? reject(answer) : resolve(answer)))
      }),
  )
  return {
    calls,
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

beforeEach(() => vi.useFakeTimers())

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
    await searches.answer('ab ', { success: true, chats: [chat('found')] })
    expect(search.searchResults.value.map((entry) => entry.id)).toEqual(['found'])
    expect(search.isSearching.value).toBe(false)
  })

  it('shows only the answer to the latest query when an older search ends last', async () => {
    const searches = controlSearches()
    const search = setUp()
    await searchInTurn(search, 'old', 'new')
    expect(searches.calls).toEqual(['old', 'new'])

    await searches.answer('new', { success: true, chats: [chat('new-hit')] })
    await searches.answer('old', { success: true, chats: [chat('old-hit')] })
    expect(search.searchResults.value.map((entry) => entry.id)).toEqual(['new-hit'])
    expect(search.isSearching.value).toBe(false)
  })

  it('keeps the spinner until the latest search has answered', async () => {
    const searches = controlSearches()
    const search = setUp()
    await searchInTurn(search, 'old', 'new')
    await searches.answer('old', { success: true, chats: [chat('old-hit')] })
    expect(search.searchResults.value).toEqual([])
    expect(search.isSearching.value).toBe(true)
  })

  it('ignores a search still running when the box is emptied', async () => {
    const searches = controlSearches()
    const search = setUp()
    await searchInTurn(search, 'word')
    await type(search, ' ')
    expect(search.isSearching.value).toBe(false)
    await searches.answer('word', { success: true, chats: [chat('late')] })
    expect(search.searchResults.value).toEqual([])
    expect(search.isSearching.value).toBe(false)
  })

  it.each([
    { name: 'a failure result', answer: { success: false, error: 'broken' } as SearchAnswer, line: '搜索失败: broken' },
    { name: 'a thrown error', answer: new Error('thrown'), line: '搜索出错: Error: thrown' },
  ])('empties the results after $name and logs it', async ({ answer, line }) => {
    const errors = captureConsole('error')
    const searches = controlSearches()
    const search = setUp()
    await searchInTurn(search, 'first')
    await searches.answer('first', { success: true, chats: [chat('hit')] })
    await searchInTurn(search, 'second')
    await searches.answer('second', answer)
    expect(search.searchResults.value).toEqual([])
    expect(search.isSearching.value).toBe(false)
    expect(errors).toEqual([line])
  })
})
