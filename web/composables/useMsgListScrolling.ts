import type { Ref } from 'vue'
import { useChatStore, type ScrollPosition } from '@/stores/chat'
import { useSettingStore } from '@/stores/setting'
import { homeEndKeys } from '@/lib/homeEndKeys'

export interface MsgListScrollingOptions {
  listElement: Ref<HTMLElement | undefined>
  /** Reach the end, the top, or one message of the list; each draws what it reaches first (see useVirtualMessages). */
  scrollToEnd: () => void
  scrollToTop: () => void
  scrollToMessage: (index: number) => void
}

/**
 * The message list's scrolling asked for from outside the scroll bar: the chat store's `scrollTo`, which the
 * input area calls after a send, and the Home and End keys (see homeEndKeys).
 */
export function useMsgListScrolling(options: MsgListScrollingOptions) {
  const chatStore = useChatStore()
  const settings = useSettingStore()

  // The bottom is not asked for while the setting keeps the list where the reader left it; a true second
  // argument asks for nothing. A number is the index of a message in the conversation.
  chatStore.scrollTo = (position: ScrollPosition = 'bottom', skip = false) => {
    if (skip || !options.listElement.value) return
    if (position === 'top') options.scrollToTop()
    else if (typeof position === 'number') options.scrollToMessage(position)
    else if (settings.messageScrollBehavior !== 'top') options.scrollToEnd()
  }

  return { handleKeyDown: homeEndKeys(options.scrollToTop, options.scrollToEnd) }
}
