import { computed, type Ref } from 'vue'
import { useNow } from '@vueuse/core'
import { groupChats } from '@/lib/chatGroups'
import type { Chat } from '@/services/records'
import { useChatStore } from '@/stores/chat'

export interface ChatSearchState {
  searchQuery: Ref<string>
  isSearching: Ref<boolean>
  searchResults: Ref<Chat[]>
}

/** How often the day groups are looked at again, so that a page left open past midnight regroups. */
const DAY_CHECK_INTERVAL_MS = 60_000

/** The groups the conversation list shows, and the line it shows instead when there is nothing to list. */
export function useGroupedChats(search: ChatSearchState) {
  const chatStore = useChatStore()
  const now = useNow({ interval: DAY_CHECK_INTERVAL_MS })
  const today = computed(() => new Date(now.value.getFullYear(), now.value.getMonth(), now.value.getDate()).getTime())

  const groupedChats = computed(() =>
    groupChats(
      chatStore.chatList,
      { query: search.searchQuery.value, isSearching: search.isSearching.value, results: search.searchResults.value },
      new Date(today.value),
    ),
  )

  const emptyText = computed(() => {
    const empty = groupedChats.value.every((group) => group.chats.length === 0)
    if (!empty || chatStore.isLoadingChats || search.isSearching.value) return ''
    return search.searchQuery.value.trim() ? '未找到匹配的对话' : '暂无会话'
  })

  return { groupedChats, emptyText }
}
