import { onScopeDispose, ref, shallowRef, watch } from 'vue'
import { ChatDataService } from '@/services/chatDataService'
import type { Chat } from '@/services/records'
import { storedDataRevision } from '@/services/storedDataRevision'
import { useChatStore } from '@/stores/chat'

export const SEARCH_DEBOUNCE_MS = 300

/** An answer that a longer query may narrow: what was searched, among how many, and what was stored then. */
interface SettledSearch {
  normalized: string
  chatIds: ReadonlySet<string>
  revision: number
  listLength: number
}

const normalize = (query: string) => query.trim().toLowerCase()

/**
 * The conversation list's search: a search starts 300 ms after the last keystroke, among the conversations the
 * list holds (their titles and previews are not read again). A query that contains the last answered one looks
 * only among that answer's conversations, as long as nothing was stored since. Searches are not cancelled, so
 * an older, slower one may end after a newer one; only the answer to the query in the box is shown, and the
 * spinner stays until that answer is in; meanwhile the conversations found so far are shown as they are found.
 * `isIndexBuilding` tells that stored messages are still being indexed; it clears itself once they are.
 */
export function useChatSearch() {
  const chatStore = useChatStore()
  const searchQuery = ref('')
  const isSearching = ref(false)
  const isIndexBuilding = ref(false)
  const searchResults = shallowRef<Chat[]>([])
  let timer: ReturnType<typeof setTimeout> | undefined
  /** Counts query changes; a search whose number is no longer the latest is stale. */
  let generation = 0
  let settled: SettledSearch | undefined
  let awaitingIndex = false

  const isBlank = (query: string) => query.trim() === ''

  /** The conversations to search: the last answer's when the query narrows it, else the whole list. */
  function searchedList(normalized: string): readonly Chat[] {
    const list = chatStore.chatList
    const narrows =
      settled !== undefined &&
      normalized.includes(settled.normalized) &&
      settled.revision === storedDataRevision() &&
      settled.listLength === list.length
    if (!narrows) return list
    const within = settled!.chatIds
    return list.filter((chat) => within.has(chat.id))
  }

  /** Says that the index is being built until the indexing ends (or stops with the store; a later search says it again). */
  function noteIndexBuilding(service: ChatDataService): void {
    isIndexBuilding.value = true
    if (awaitingIndex) return
    awaitingIndex = true
    const settle = () => {
      awaitingIndex = false
      isIndexBuilding.value = false
    }
    service.searchIndexBuilt().then(settle, settle)
  }

  async function runSearch(query: string, searchGeneration: number): Promise<void> {
    const normalized = normalize(query)
    const revision = storedDataRevision()
    const list = searchedList(normalized)
    const listLength = chatStore.chatList.length
    const service = ChatDataService.getInstance()
    // Said while the search runs, since a search during the indexing takes longer.
    if (service.isSearchIndexBuilding()) noteIndexBuilding(service)
    const showFound = (found: Chat[]) => {
      if (searchGeneration === generation) searchResults.value = found
    }
    let results: Chat[] = []
    try {
      const result = await service.searchAmong(query, list, showFound)
      if (result.success) {
        results = result.chats
        isIndexBuilding.value = result.indexing
        if (result.indexing) noteIndexBuilding(service)
        settled = { normalized, chatIds: new Set(results.map((chat) => chat.id)), revision, listLength }
      } else console.error('搜索失败:', result.error)
    } catch (error) {
      console.error('搜索出错:', error)
    }
    if (searchGeneration !== generation) return
    searchResults.value = results
    isSearching.value = false
  }

  function scheduleSearch(query: string): void {
    clearTimeout(timer)
    generation += 1
    const searchGeneration = generation
    if (isBlank(query)) {
      isSearching.value = false
      searchResults.value = []
      return
    }
    isSearching.value = true
    timer = setTimeout(() => void runSearch(query, searchGeneration), SEARCH_DEBOUNCE_MS)
  }

  watch(searchQuery, scheduleSearch)
  // A query typed before the list was read searched none of it: it searches again once the list is in.
  watch(
    () => chatStore.isLoadingChats,
    (loading) => {
      if (!loading && !isBlank(searchQuery.value)) scheduleSearch(searchQuery.value)
    },
  )

  onScopeDispose(() => clearTimeout(timer))

  return { searchQuery, isSearching, isIndexBuilding, searchResults }
}
