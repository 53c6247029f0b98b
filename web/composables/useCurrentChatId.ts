import { computed, type ComputedRef } from 'vue'
import { useRoute } from 'vue-router'
import { DRAFT_CHAT_ID } from '@/services/records'

/** The conversation that the page address shows: the route's `uuid` on "Chat", the draft conversation elsewhere. */
export function useCurrentChatId(): { chatId: ComputedRef<string> } {
  const route = useRoute()
  const chatId = computed(() => {
    const uuid = route.params.uuid
    return route.name === 'Chat' && typeof uuid === 'string' && uuid !== '' ? uuid : DRAFT_CHAT_ID
  })
  return { chatId }
}
