import { computed, type Ref } from 'vue'
import { useVirtualizer } from '@tanstack/vue-virtual'
import type { ChatGroup, DateCategory } from '@/lib/chatGroups'
import type { Chat } from '@/services/records'
import { homeEndKeys } from '@/lib/homeEndKeys'
import { lastAtOrBelow } from '@/lib/sortedSearch'

/** A line of the conversation list: a day group's header, or one conversation. */
export type ChatRow =
  | { kind: 'header'; key: string; category: DateCategory; first: boolean }
  | { kind: 'chat'; key: string; entry: Chat }

/** A one-line conversation row (24 px line and 6 px padding above and below); a two-line title measures taller. */
const CHAT_ROW_HEIGHT = 36
/** A header line (18 px text and 4 px below it), and the 8 px above it but for the first. */
const HEADER_HEIGHT = 22
const HEADER_GAP = 8
/** Rows drawn beyond each edge of the screen, so that a wheel step shows rows already laid out. */
const OVERSCAN = 10

export interface VirtualChatRowsOptions {
  /** The groups the list shows, in order. */
  groups: Ref<readonly ChatGroup[]>
  /** The scrolling element that holds the rows. */
  scrollElement: Ref<HTMLElement | undefined>
}

/** The groups as list lines, each header that has a category, then its conversations; a line is made when asked for. */
export interface ChatRows {
  count: number
  at(index: number): ChatRow | undefined
  keyAt(index: number): string | undefined
  /** The estimated height of a line, until it is measured. */
  heightAt(index: number): number
}

/**
 * The list's lines over its groups, without a line object per conversation: with tens of thousands of
 * conversations, making them all whenever the list changes would hold the page's thread, while only the lines near
 * the screen are drawn.
 */
export function chatRows(groups: readonly ChatGroup[]): ChatRows {
  const starts: number[] = []
  let count = 0
  for (const group of groups) {
    starts.push(count)
    count += (group.category ? 1 : 0) + group.chats.length
  }
  /** The group last found: the list asks for its lines in order, so the next one is most often in it. */
  let last = 0
  const holds = (group: number, index: number) => starts[group] <= index && (group + 1 === starts.length || index < starts[group + 1])
  /** The group of a line and the line's place in it (a header is place -1). */
  function locate(index: number): { group: ChatGroup; place: number; start: number } | undefined {
    if (!Number.isInteger(index) || index < 0 || index >= count) return undefined
    if (!holds(last, index)) last = lastAtOrBelow(starts, index)
    const group = groups[last]
    return { group, place: index - starts[last] - (group.category ? 1 : 0), start: starts[last] }
  }
  return {
    count,
    at(index) {
      const found = locate(index)
      if (!found) return undefined
      const { group, place, start } = found
      if (place < 0 && group.category) return { kind: 'header', key: `header:${group.category}`, category: group.category, first: start === 0 }
      const entry = group.chats[place]
      return { kind: 'chat', key: entry.id, entry }
    },
    keyAt(index) {
      const found = locate(index)
      if (!found) return undefined
      return found.place < 0 ? `header:${found.group.category}` : found.group.chats[found.place].id
    },
    heightAt(index) {
      const found = locate(index)
      if (!found || found.place >= 0) return CHAT_ROW_HEIGHT
      return found.start === 0 ? HEADER_HEIGHT : HEADER_HEIGHT + HEADER_GAP
    },
  }
}

/**
 * Keeps in the page only the conversation list's lines on or near the screen, however many conversations there
 * are. Lines are known by their conversation (or their header), so a row that scrolls away and back is the same
 * conversation with the same highlight; heights are measured while drawn and estimated until then.
 */
export function useVirtualChatRows(options: VirtualChatRowsOptions) {
  const rows = computed(() => chatRows(options.groups.value))

  const virtualizer = useVirtualizer<HTMLElement, Element>(
    computed(() => {
      // The lines are taken once here: the virtualizer asks for every line's key and size when the list changes.
      const lines = rows.value
      return {
        count: lines.count,
        getScrollElement: () => options.scrollElement.value ?? null,
        getItemKey: (index: number) => lines.keyAt(index) ?? index,
        estimateSize: (index: number) => lines.heightAt(index),
        overscan: OVERSCAN,
      }
    }),
  )

  /** The lines drawn, each with its place in the list. */
  const drawn = computed(() => {
    const lines = rows.value
    return virtualizer.value.getVirtualItems().flatMap((item) => {
      const row = lines.at(item.index)
      return row ? [{ row, index: item.index, start: item.start }] : []
    })
  })
  /** The height of the whole list, measured and estimated lines together. */
  const totalHeight = computed(() => virtualizer.value.getTotalSize())

  /** Takes a drawn line's element to measure; a function ref. */
  function measureRow(element: unknown): void {
    virtualizer.value.measureElement(element instanceof Element ? element : null)
  }

  /** Home and End on the list, through the virtualizer (see homeEndKeys). */
  const onKeyDown = homeEndKeys(
    () => virtualizer.value.scrollToOffset(0),
    () => virtualizer.value.scrollToEnd(),
  )

  return { drawn, totalHeight, measureRow, onKeyDown }
}
