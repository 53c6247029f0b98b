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

/**
 * Keeps the message list at the bottom while the conversation grows and while an answer streams, as long as the
 * reader stays near the bottom. New messages always scroll to the bottom. `messages` is the list as the view
 * draws it (see useDrawnMessages).
 *
 * Whether the reader is near the bottom is measured before a streamed piece is drawn: measured after it, a piece
 * that adds a tall block at once (a code block, a table) would stop the list from following a reader who was at
 * the very bottom.
 *
 * A streamed piece replaces one message object in a new list (the message store never changes a message in
 * place), so comparing the lists position by position finds the one changed message by identity; nothing is
 * compared deeply.
 */
export function useAutoScroll(listElement: Ref<HTMLElement | undefined | null>, messages: Ref<readonly Message[]>) {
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
    const element = listElement.value
    if (element) element.scrollTop = element.scrollHeight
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
