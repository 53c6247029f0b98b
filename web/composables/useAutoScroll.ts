import { nextTick, watch, type Ref } from 'vue'
import type { Message } from '@/services/records'
import { useChatStore } from '@/stores/chat'
import { useCurrentChatId } from './useCurrentChatId'

/** Within this many pixels of the end of its content, the list counts as at the bottom and follows new content. */
export const NEAR_BOTTOM_PIXELS = 100

/** A message shown at the same place changed in a way that moves the content: text, status or time. */
function changed(before: Message, after: Message): boolean {
  return before !== after && (before.content !== after.content || before.status !== after.status || before.timestamp !== after.timestamp)
}

export interface AutoScrollOptions {
  /** The scrolling list. */
  listElement: Ref<HTMLElement | undefined | null>
  /** The messages of the conversation shown. */
  messages: Ref<readonly Message[]>
  /**
   * Scrolls the list to the end of its content. The list draws only the messages near the screen, so the end is
   * reached in steps: this one keeps at it until the last messages are drawn and measured.
   */
  scrollToEnd: () => void
}

/**
 * Keeps the message list at the bottom while the conversation grows and while an answer streams, as long as the
 * reader stays near the bottom. New messages always scroll to the bottom.
 *
 * Whether the reader is near the bottom is measured before a streamed piece is drawn: measured after it, a piece
 * that adds a tall block at once (a code block, a table) would stop the list from following a reader who was at
 * the very bottom.
 *
 * A streamed piece replaces one message object in a new list (the message store never changes a message in
 * place), so comparing the lists position by position finds the one changed message by identity; nothing is
 * compared deeply.
 */
export function useAutoScroll(options: AutoScrollOptions) {
  const { listElement, messages } = options
  const chatStore = useChatStore()
  const { chatId } = useCurrentChatId()

  function isNearBottom(): boolean {
    const element = listElement.value
    if (!element) return false
    return element.scrollHeight - element.scrollTop - element.clientHeight < NEAR_BOTTOM_PIXELS
  }

  async function scrollToBottom(): Promise<void> {
    if (!listElement.value) return
    await nextTick()
    if (listElement.value) options.scrollToEnd()
  }

  async function autoScrollToBottom(): Promise<void> {
    if (isNearBottom()) await scrollToBottom()
  }

  watch(
    messages,
    (after, before) => {
      if (!after || !before) return
      if (after.length > before.length) void scrollToBottom()
      else if (after.length === before.length && after.some((message, index) => changed(before[index], message))) void autoScrollToBottom()
    },
    { flush: 'pre' },
  )

  watch(
    () => chatStore.isChatBusy(chatId.value),
    (busy) => {
      if (busy) void autoScrollToBottom()
    },
  )

  return { isNearBottom, scrollToBottom, autoScrollToBottom }
}
