import { nextTick, onScopeDispose, readonly, ref, watch, type Ref } from 'vue'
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
  /** The height of the list's content as the list has measured it; it changes whenever a drawn message's height does. */
  contentHeight: Ref<number>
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
 * Whether the reader is at the bottom (`following`) is state, set from the list's scroll events: within
 * NEAR_BOTTOM_PIXELS of the end it is set; a scroll upwards further away clears it; a scroll downwards that stops
 * short (content that grew faster than the list followed) leaves it as it was. Measured afresh when content
 * changes, a piece that adds a tall block at once, or a block laid out or highlighted after its piece came, would
 * leave the list more than the threshold short and stop it from following a reader who was at the very end.
 *
 * Following reads no layout: it sets the list's offset past its end, which the browser takes as the end, once per
 * frame, when a message changes and when the list's measured content height changes with no message changed
 * (a block drawn later than its text came). Reading the offset and heights on every streamed piece would make the
 * browser lay out the whole page each time, outside its frames.
 */
export function useAutoScroll(options: AutoScrollOptions) {
  const { listElement, messages } = options
  const chatStore = useChatStore()
  const { chatId } = useCurrentChatId()

  const following = ref(true)
  let lastScrollTop = 0

  function isNearBottom(): boolean {
    const element = listElement.value
    if (!element) return false
    return element.scrollHeight - element.scrollTop - element.clientHeight < NEAR_BOTTOM_PIXELS
  }

  /** Takes the list's scroll events: the only place where its offset is read. */
  function onScroll(): void {
    const element = listElement.value
    if (!element) return
    const top = element.scrollTop
    if (isNearBottom()) following.value = true
    else if (top < lastScrollTop) following.value = false
    lastScrollTop = top
  }

  let frame: number | undefined
  function followInNextFrame(): void {
    frame ??= requestAnimationFrame(() => {
      frame = undefined
      const element = listElement.value
      // Set beyond the end, the offset stops at the end: nothing needs to be read for it.
      if (element && following.value) element.scrollTop = Number.MAX_SAFE_INTEGER
    })
  }
  onScopeDispose(() => {
    if (frame !== undefined) cancelAnimationFrame(frame)
  })

  async function scrollToBottom(): Promise<void> {
    if (!listElement.value) return
    following.value = true
    await nextTick()
    if (listElement.value) options.scrollToEnd()
  }

  function autoScrollToBottom(): void {
    if (following.value) followInNextFrame()
  }

  watch(
    messages,
    (after, before) => {
      if (!after || !before) return
      if (after.length > before.length) void scrollToBottom()
      else if (after.length === before.length && after.some((message, index) => changed(before[index], message))) autoScrollToBottom()
    },
    { flush: 'post' },
  )

  watch(options.contentHeight, autoScrollToBottom, { flush: 'post' })

  watch(
    () => chatStore.isChatBusy(chatId.value),
    (busy) => {
      if (busy) autoScrollToBottom()
    },
  )

  // Another conversation opens at its end (see MsgList).
  watch(chatId, () => {
    following.value = true
  })

  return { following: readonly(following), onScroll, scrollToBottom }
}
