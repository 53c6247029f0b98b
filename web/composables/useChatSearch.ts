import { onScopeDispose, ref, shallowRef, watch } from 'vue'
import { ChatDataService } from '@/services/chatDataService'
import type { Chat } from '@/services/records'

export const SEARCH_DEBOUNCE_MS = 300

/**
 * The conversation list's search: a search starts 300 ms after the last keystroke. Searches are not cancelled,
 * so an older, slower one may end after a newer one; only the answer to the query in the box is shown, and
 * the spinner stays until that answer is in.
 */
export function useChatSearch() {
  const searchQuery = ref('')
  const isSearching = ref(false)
  const searchResults = shallowRef<Chat[]>([])
  let timer: ReturnType<typeof setTimeout> | undefined
  /** Counts query changes; a search whose number is no longer the latest is stale. */
  let generation = 0

  const isBlank = (query: string) => query.trim() === ''

  async function runSearch(query: string, searchGeneration: number): Promise<void> {
    let results: Chat[] = []
    try {
      const result = await ChatDataService.getInstance().searchChats(query)
      if (result.success) results = result.chats
      else console.error('搜索失败:', result.error)
    } catch (error) {
      console.error('搜索出错:', error)
    }
    if (searchGeneration !== generation) return
    searchResults.value = results
    isSearching.value = false
  }

  watch(searchQuery, (query) => {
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
  })

  onScopeDispose(() => clearTimeout(timer))

  return { searchQuery, isSearching, searchResults }
}
