import { computed, type Ref } from 'vue'
import { useVirtualizer } from '@tanstack/vue-virtual'
import type { ChatGroup, DateCategory } from '@/lib/chatGroups'
import type { Chat } from '@/services/records'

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

/** The groups as list lines: each header that has a category, then its conversations. */
export function chatRows(groups: readonly ChatGroup[]): ChatRow[] {
  const rows: ChatRow[] = []
  for (const group of groups) {
    if (group.category) rows.push({ kind: 'header', key: `header:${group.category}`, category: group.category, first: rows.length === 0 })
    for (const entry of group.chats) rows.push({ kind: 'chat', key: entry.id, entry })
  }
  return rows
}

function estimatedHeight(row: ChatRow | undefined): number {
  if (row?.kind !== 'header') return CHAT_ROW_HEIGHT
  return row.first ? HEADER_HEIGHT : HEADER_HEIGHT + HEADER_GAP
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
        count: lines.length,
        getScrollElement: () => options.scrollElement.value ?? null,
        getItemKey: (index: number) => lines[index]?.key ?? index,
        estimateSize: (index: number) => estimatedHeight(lines[index]),
        overscan: OVERSCAN,
      }
    }),
  )

  /** The lines drawn, each with its place in the list. */
  const drawn = computed(() => {
    const lines = rows.value
    return virtualizer.value.getVirtualItems().flatMap((item) => {
      const row = lines[item.index]
      return row ? [{ row, index: item.index, start: item.start }] : []
    })
  })
  /** The height of the whole list, measured and estimated lines together. */
  const totalHeight = computed(() => virtualizer.value.getTotalSize())

  /** Takes a drawn line's element to measure; a function ref. */
  function measureRow(element: unknown): void {
    virtualizer.value.measureElement(element instanceof Element ? element : null)
  }

  return { drawn, totalHeight, measureRow }
}
