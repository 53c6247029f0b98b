import { getContentImages, getContentText } from '@/providers/content'
import type { Message } from '@/services/records'

// The message list draws only the messages near the screen; the others stand in with a height: the one measured
// when the message was last drawn at the list's width, else an estimate from its text. The closer the estimate,
// the less the scroll bar moves when a message is drawn and its estimate gives way to its measured height.

/** Room that a message takes beside its text: the actions row, the margins, an answer's footer. */
const USER_FRAME = 92
const ANSWER_FRAME = 72
/** One line of a question (16 px at 1.5) and of an answer's paragraphs (16 px at 1.6). */
const USER_LINE = 24
const ANSWER_LINE = 26
/** A line of code, and the header, padding and margins of a code block. */
const CODE_LINE = 23
const CODE_BLOCK_FRAME = 84
const TABLE_ROW = 48
const HEADING = 42
/** The folded think block of an answer that reasoned. */
const THINK_HEADER = 56
/** The space between two blocks of an answer. */
const BLOCK_GAP = 8
const PICTURE_ROW = 136
/** Average widths of a character at 16 px: a wide (CJK) one and any other. */
const WIDE_CHARACTER = 16
const NARROW_CHARACTER = 8.2
/** The list's own padding on either side, and the question bubble's. */
const LIST_PADDING = 40
const BUBBLE_PADDING = 32

function isWide(code: number): boolean {
  return code >= 0x2e80
}

/** How many lines the text takes at the width, wrapping as the browser would, roughly. */
function wrappedLines(text: string, width: number): number {
  let pixels = 0
  for (let index = 0; index < text.length; index += 1) pixels += isWide(text.charCodeAt(index)) ? WIDE_CHARACTER : NARROW_CHARACTER
  return Math.max(1, Math.ceil(pixels / Math.max(width, 80)))
}

/** An answer's Markdown source, line by line: code blocks, table rows, headings and wrapped paragraph lines. */
function answerTextHeight(text: string, width: number): number {
  let height = 0
  let inCode = false
  for (const line of text.split('\n')) {
    const trimmed = line.trim()
    if (trimmed.startsWith('```')) {
      inCode = !inCode
      if (inCode) height += CODE_BLOCK_FRAME
    } else if (inCode) height += CODE_LINE
    else if (trimmed === '') height += BLOCK_GAP
    else if (trimmed.startsWith('|')) height += /^\|[\s:|-]+\|$/.test(trimmed) ? 0 : TABLE_ROW
    else if (trimmed.startsWith('#')) height += HEADING
    else height += wrappedLines(trimmed, width) * ANSWER_LINE
  }
  return height
}

/** The height the message is likely to take in a list of the given inner width, before it has been drawn. */
export function estimateMessageHeight(message: Message, listWidth: number): number {
  const width = listWidth - LIST_PADDING
  const text = getContentText(message.content)
  if (message.role === 'user') {
    const pictures = getContentImages(message.content).length
    const lines = text.trim() === '' ? 0 : text.split('\n').reduce((sum, line) => sum + wrappedLines(line, width - BUBBLE_PADDING), 0)
    return USER_FRAME + lines * USER_LINE + Math.ceil(pictures / 2) * PICTURE_ROW
  }
  return ANSWER_FRAME + (message.thinkContent ? THINK_HEADER : 0) + answerTextHeight(text, width)
}

/** Heights measured before, by message id: enough for several long conversations, and no more. */
const REMEMBERED_LIMIT = 30_000
const remembered = new Map<string, { width: number; height: number }>()

/** Notes the height a message was drawn at, at the list's width. */
export function rememberMessageHeight(id: string, listWidth: number, height: number): void {
  remembered.delete(id)
  remembered.set(id, { width: listWidth, height })
  if (remembered.size > REMEMBERED_LIMIT) remembered.delete(remembered.keys().next().value as string)
}

/** The height the message was drawn at before, at this width, if it was. */
export function rememberedMessageHeight(id: string, listWidth: number): number | undefined {
  const entry = remembered.get(id)
  return entry?.width === listWidth ? entry.height : undefined
}
