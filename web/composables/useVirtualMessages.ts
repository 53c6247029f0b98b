import { computed, type Ref } from 'vue'
import { useResizeObserver } from '@vueuse/core'
import { defaultRangeExtractor, elementScroll, measureElement, useVirtualizer, type Range, type Virtualizer } from '@tanstack/vue-virtual'
import type { Message } from '@/services/records'
import { estimateMessageHeight, rememberedMessageHeight, rememberMessageHeight } from './messageHeights'

/** Messages drawn beyond each edge of the screen. Those on screen are drawn before the frame that shows them anyway; more would only add to every frame of a fast scroll. */
const OVERSCAN = 1
/** The list's padding above its first message and below its last (the list itself pads only its sides). */
const LIST_PADDING = 20

export interface VirtualMessagesOptions {
  /** The conversation's messages, in order; a change of any of them is a new list. */
  messages: Ref<readonly Message[]>
  /** The scrolling list. */
  listElement: Ref<HTMLElement | undefined>
  /** Called just after the list scrolled itself (to reach a message, or to keep the reader's place as heights change). */
  onOwnScroll?: () => void
}

/**
 * Keeps in the page only the messages on or near the screen, whatever the conversation's length (a well-kept
 * virtual list does the bookkeeping). Each message is known by its id: its height is measured while it is drawn
 * and remembered, and estimated from its text until then. While heights change above the reader (a message drawn
 * for the first time, or a list that gained or lost messages above), the view stays on what the reader sees.
 *
 * One message is kept drawn wherever the list scrolls: the last one the reader pressed or focused, so that what it
 * opened (its edit dialog) stays while the list follows a streamed answer away from it.
 */
export function useVirtualMessages(options: VirtualMessagesOptions) {
  const { messages, listElement } = options

  // The ids change only when messages come, go or are another conversation's; a streamed piece keeps the same
  // list of ids, and so the same layout, so that it does not lay out every message's estimate again.
  const ids = computed<readonly string[]>((previous) => {
    const list = messages.value
    if (previous?.length === list.length && list.every((message, index) => message.id === previous[index])) return previous
    return list.map((message) => message.id)
  })

  const estimates = new WeakMap<Message, { width: number; height: number }>()
  function estimateSize(index: number): number {
    const message = messages.value[index]
    if (!message) return 0
    const width = listWidth()
    const known = rememberedMessageHeight(message.id, width)
    if (known !== undefined) return known
    const cached = estimates.get(message)
    if (cached?.width === width) return cached.height
    const height = estimateMessageHeight(message, width)
    estimates.set(message, { width, height })
    return height
  }

  // Read once and again after the list changed its size: every estimate reads it, and a read of the element
  // could cost a layout each time.
  let knownWidth: number | undefined
  function listWidth(): number {
    knownWidth ??= listElement.value?.clientWidth
    return knownWidth ?? 0
  }
  useResizeObserver(listElement, () => {
    knownWidth = undefined
  })

  let pinned: { id: string; index: number } | undefined
  function pinnedIndex(): number | undefined {
    if (!pinned) return undefined
    const list = messages.value
    if (list[pinned.index]?.id !== pinned.id) pinned.index = list.findIndex((message) => message.id === pinned?.id)
    if (pinned.index < 0) pinned = undefined
    return pinned?.index
  }

  function rangeExtractor(range: Range): number[] {
    const indexes = defaultRangeExtractor(range)
    const kept = pinnedIndex()
    if (kept === undefined || indexes.includes(kept)) return indexes
    return kept < indexes[0] ? [kept, ...indexes] : [...indexes, kept]
  }

  function measureAndRemember(element: Element, entry: ResizeObserverEntry | undefined, instance: Virtualizer<HTMLElement, Element, string>): number {
    const height = measureElement(element, entry, instance)
    const id = (element as HTMLElement).dataset.messageRow
    if (id && entry) rememberMessageHeight(id, listWidth(), height)
    return height
  }

  const virtualizer = useVirtualizer<HTMLElement, Element, string>(
    computed(() => {
      const keys = ids.value
      return {
        count: keys.length,
        // Nothing is laid out before the list is there to give the width that the estimates depend on.
        enabled: listElement.value !== undefined,
        getScrollElement: () => listElement.value ?? null,
        scrollToFn: (offset: number, scroll: { adjustments?: number; behavior?: ScrollBehavior }, instance: Virtualizer<HTMLElement, Element, string>) => {
          elementScroll(offset, scroll, instance)
          options.onOwnScroll?.()
        },
        getItemKey: (index: number) => keys[index],
        estimateSize,
        measureElement: measureAndRemember,
        rangeExtractor,
        overscan: OVERSCAN,
        paddingStart: LIST_PADDING,
        paddingEnd: LIST_PADDING,
        // A list that gains or loses messages above the reader keeps the reader's message in place, and a reader
        // at the very end stays there as the messages on screen grow.
        anchorTo: 'end' as const,
        // A conversation opens with its last messages drawn, not its first.
        initialOffset: (instance: Virtualizer<HTMLElement, Element, string>) => Math.max(0, instance.getTotalSize() - (listElement.value?.clientHeight ?? 0)),
      }
    }),
  )

  /** The messages drawn, each with its place in the list. */
  const rows = computed(() => virtualizer.value.getVirtualItems())
  /** The height of the whole list, measured and estimated messages together. */
  const totalHeight = computed(() => virtualizer.value.getTotalSize())

  /** Takes a drawn message's element (the row that holds it) to measure; a function ref. */
  function measureRow(element: unknown): void {
    virtualizer.value.measureElement(element instanceof Element ? element : null)
  }

  /** Keeps the message of the row that holds the element drawn wherever the list scrolls (see above). */
  function pinRowOf(target: EventTarget | null): void {
    const row = target instanceof Element ? target.closest<HTMLElement>('[data-message-row]') : null
    const id = row?.dataset.messageRow
    if (id !== undefined) pinned = { id, index: Number(row?.dataset.index) }
  }

  /** Scrolls to the end of the list, following it until the messages drawn there have been measured. */
  function scrollToEnd(): void {
    virtualizer.value.scrollToEnd()
  }

  function scrollToTop(): void {
    virtualizer.value.scrollToOffset(0)
  }

  /** Scrolls the message at this index (clamped to the list) to the top of the screen, drawing it first if it is far. */
  function scrollToMessage(index: number): void {
    const count = ids.value.length
    if (count > 0) virtualizer.value.scrollToIndex(Math.min(Math.max(0, Math.floor(index)), count - 1), { align: 'start' })
  }

  return { rows, totalHeight, measureRow, pinRowOf, scrollToEnd, scrollToTop, scrollToMessage }
}
