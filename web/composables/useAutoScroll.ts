import { nextTick, onScopeDispose, readonly, ref, watch, type Ref } from 'vue'
import { useEventListener } from '@vueuse/core'
import type { Message } from '@/services/records'
import { useChatStore } from '@/stores/chat'
import { useCurrentChatId } from './useCurrentChatId'

/** Within this many pixels of the end of its content, the list counts as at the bottom and follows new content. */
export const NEAR_BOTTOM_PIXELS = 100

/**
 * An offset beyond the end of any list, which the browser clamps to the end. Within a 32-bit integer: WebKit takes
 * a larger one (Number.MAX_SAFE_INTEGER) for 0 and would send the list to its top.
 */
const PAST_ANY_END = 2 ** 30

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
 * NEAR_BOTTOM_PIXELS of the end it is set; a scroll upwards further away than that, by the reader, clears it; a
 * scroll downwards that stops short (content that grew faster than the list followed) leaves it as it was.
 * Measured afresh when content changes instead, a piece that adds a tall block at once, or a block laid out or
 * highlighted after its piece came, would leave the list more than the threshold short and stop it from
 * following a reader who was at the very end.
 *
 * Upwards is judged from where the list last scrolled itself (`noteOwnScroll`), so that its own moves (keeping the
 * reader's place while heights change, following the end) are not taken for the reader's. The browser also moves
 * the offset up when the content gets shorter at the end, even for a moment (a block laid out again), and content
 * that grew meanwhile can leave that far from the end: while content changes, only a scroll that follows the
 * reader's wheel, keys, touch or pointer counts as theirs.
 *
 * Following reads no layout: it sets the list's offset past its end, which the browser takes as the end, once per
 * frame, when a message changes and when the list's measured content height changes with no message changed (a
 * block drawn later than its text came). Reading the offset and heights on every streamed piece would make the
 * browser lay out the whole page each time, outside its frames.
 */
export function useAutoScroll(options: AutoScrollOptions) {
  const { listElement, messages } = options
  const chatStore = useChatStore()
  const { chatId } = useCurrentChatId()

  const following = ref(true)
  let lastScrollTop = 0
  /** Content changed since the list last scrolled itself. */
  let contentChanged = false
  /** The reader used the wheel, a key or touch since the last scroll event, or holds a pointer down. */
  let readerActed = false
  let pointerHeld = false
  useEventListener(listElement, ['wheel', 'keydown', 'touchmove'], () => (readerActed = true), { passive: true })
  useEventListener(listElement, 'pointerdown', () => (pointerHeld = true), { passive: true })
  useEventListener(window, 'pointerup', () => (pointerHeld = false), { passive: true })

  function isNearBottom(): boolean {
    const element = listElement.value
    if (!element) return false
    return element.scrollHeight - element.scrollTop - element.clientHeight < NEAR_BOTTOM_PIXELS
  }

  /** Takes the list's scroll events: where the reader's moves are judged, once a frame at most. */
  function onScroll(): void {
    const element = listElement.value
    if (!element) return
    const top = element.scrollTop
    if (isNearBottom()) following.value = true
    else if (top < lastScrollTop && (readerActed || pointerHeld || !contentChanged)) following.value = false
    lastScrollTop = top
    readerActed = false
  }

  /** Takes note of where the list moved itself; read just after it moved, this costs no layout. */
  function noteOwnScroll(): void {
    lastScrollTop = listElement.value?.scrollTop ?? 0
    contentChanged = false
  }

  let frame: number | undefined
  function followInNextFrame(): void {
    frame ??= requestAnimationFrame(() => {
      frame = undefined
      const element = listElement.value
      // Set beyond the end, the offset stops at the end: nothing needs to be read before.
      if (!element || !following.value) return
      element.scrollTop = PAST_ANY_END
      noteOwnScroll()
    })
  }
  onScopeDispose(() => {
    if (frame !== undefined) cancelAnimationFrame(frame)
  })

  /** Goes to the end at once, and follows it from there. */
  function reachEnd(): void {
    if (!listElement.value) return
    following.value = true
    options.scrollToEnd()
  }

  async function scrollToBottom(): Promise<void> {
    if (!listElement.value) return
    await nextTick()
    reachEnd()
  }

  /** The reader asked for another place than the end (the top, a message): the list no longer follows the end. */
  function leaveEnd(): void {
    following.value = false
  }

  function autoScrollToBottom(): void {
    contentChanged = true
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

  return { following: readonly(following), onScroll, noteOwnScroll, scrollToBottom, reachEnd, leaveEnd }
}
