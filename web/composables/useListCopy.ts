import type { Ref } from 'vue'
import type { Message } from '@/services/records'
import { messageCopyText } from './messageCopyText'

/** Between the texts of two messages, as the browser separates two paragraphs in a copy. */
const BETWEEN_MESSAGES = '\n\n'

export interface ListCopyOptions {
  /** The conversation's messages, in order. */
  messages: Ref<readonly Message[]>
  /** The scrolling list, whose rows (`data-message-row`, `data-index`) hold the messages drawn. */
  listElement: Ref<HTMLElement | undefined>
}

const rowIndex = (row: HTMLElement) => Number(row.dataset.index)

/**
 * The index of the message at one edge of a selection. A point inside a drawn message is that message's. A point
 * between drawn messages, or before or after all of them, lies among the messages not drawn there, and a selection
 * holds all of those: it starts at the first message after the drawn one before the point, and ends at the last
 * message before the drawn one after it.
 */
function edgeIndex(rows: readonly HTMLElement[], count: number, node: Node, offset: number, edge: 'start' | 'end'): number {
  const row = (node instanceof Element ? node : node.parentElement)?.closest<HTMLElement>('[data-message-row]')
  if (row && rows.includes(row)) return rowIndex(row)
  const point = document.createRange()
  point.setStart(node, offset)
  const after = rows.findIndex((candidate) => point.comparePoint(candidate, 0) > 0)
  if (edge === 'end') return after < 0 ? count - 1 : rowIndex(rows[after]) - 1
  const before = after < 0 ? rows.at(-1) : rows[after - 1]
  return before ? rowIndex(before) + 1 : 0
}

/** The text the browser copies for the range: what the selection gives while it holds just that range. */
function rangeText(selection: Selection, range: Range): string {
  selection.removeAllRanges()
  selection.addRange(range)
  return selection.toString()
}

/**
 * Copies a selection over messages that the virtual list does not draw. The browser copies only what is in the
 * page, so a selection from one message to one far below it would lose every message between; the copy takes the
 * drawn messages' selected text from the page, and the others' text from the store, in reading order. A selection
 * among drawn messages only is left to the browser.
 */
export function useListCopy(options: ListCopyOptions) {
  const { messages, listElement } = options

  function onCopy(event: ClipboardEvent): void {
    const list = listElement.value
    const selection = document.getSelection()
    if (!list || !event.clipboardData || !selection || selection.rangeCount !== 1 || selection.isCollapsed) return
    const range = selection.getRangeAt(0)
    const rows = Array.from(list.querySelectorAll<HTMLElement>('[data-message-row]'))
    const all = messages.value
    const first = Math.max(0, edgeIndex(rows, all.length, range.startContainer, range.startOffset, 'start'))
    const last = Math.min(all.length - 1, edgeIndex(rows, all.length, range.endContainer, range.endOffset, 'end'))
    const drawn = new Map(rows.map((row) => [rowIndex(row), row]))
    let whole = true
    for (let index = first; index <= last && whole; index += 1) whole = drawn.has(index)
    if (whole) return

    const texts: string[] = []
    const { anchorNode, anchorOffset, focusNode, focusOffset } = selection
    try {
      for (let index = first; index <= last; ) {
        const row = drawn.get(index)
        if (!row) {
          texts.push(messageCopyText(all[index]))
          index += 1
          continue
        }
        // A run of drawn messages is copied by the browser, cut to the selection at its ends.
        let end = index
        while (end < last && drawn.has(end + 1)) end += 1
        const part = range.cloneRange()
        if (index !== first) part.setStartBefore(row)
        if (end !== last) part.setEndAfter(drawn.get(end) as HTMLElement)
        texts.push(rangeText(selection, part))
        index = end + 1
      }
    } finally {
      if (anchorNode && focusNode) selection.setBaseAndExtent(anchorNode, anchorOffset, focusNode, focusOffset)
    }
    const copied = texts.map((text) => text.replace(/^\n+|\n+$/g, '')).filter((text) => text !== '')
    event.clipboardData.setData('text/plain', copied.join(BETWEEN_MESSAGES))
    event.preventDefault()
  }

  return { onCopy }
}
