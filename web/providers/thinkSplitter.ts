/**
 * Keeps a model's reasoning, written between "<think>" and "</think>", apart from its answer.
 * `ThinkStreamProcessor` splits a streamed answer piece by piece; `splitThinkContent` splits a
 * complete text once.
 */

import { appendPiece } from '@/lib/joinedTexts'

export const THINK_OPEN_TAG = '<think>'
export const THINK_CLOSE_TAG = '</think>'

export interface ThinkStreamState {
  fullContent: string
  thinkContent: string
  isInThinking: boolean
}

export type ThinkUpdateCallback = (fullContent: string, thinkContent: string, isInThinking: boolean) => void

export interface ThinkSplit {
  content: string
  thinkContent?: string
}

interface FoundTag {
  index: number
  opening: boolean
}

function findNextTag(text: string, from: number): FoundTag | undefined {
  const open = text.indexOf(THINK_OPEN_TAG, from)
  const close = text.indexOf(THINK_CLOSE_TAG, from)
  if (open < 0 && close < 0) return undefined
  if (close < 0 || (open >= 0 && open < close)) return { index: open, opening: true }
  return { index: close, opening: false }
}

/**
 * The length of the longest end of `text` that could still grow into a tag, such as "<thi".
 * Such an end is held back because the next piece decides whether it is a tag or plain text.
 */
function partialTagLength(text: string): number {
  const isPartial = (end: string, tag: string) => end.length < tag.length && tag.startsWith(end)
  const longest = Math.min(text.length, THINK_CLOSE_TAG.length - 1)
  for (let length = longest; length > 0; length--) {
    const end = text.slice(text.length - length)
    if (isPartial(end, THINK_OPEN_TAG) || isPartial(end, THINK_CLOSE_TAG)) return length
  }
  return 0
}

/**
 * Both texts are reported as a finished answer stores them, without white space at either end: white space at
 * the start is dropped and white space at the end is held until text follows it. So the last report of a stream
 * is exactly the stored answer, and a view that drew the stream has nothing to draw again when it ends.
 */
export class ThinkStreamProcessor {
  fullContent = ''
  thinkContent = ''
  isInThinking = false
  /** The end of the last piece that may be the start of a tag; not yet shown to anyone. */
  private heldBack = ''
  /** White space at the end of each text, shown once more text follows it. */
  private trailingSpace = { answer: '', reasoning: '' }

  /** Feeds one streamed piece and reports the whole answer and reasoning so far. */
  processStreamContent(piece: string, onUpdate?: ThinkUpdateCallback): ThinkStreamState {
    const text = this.heldBack + piece
    const keep = partialTagLength(text)
    this.heldBack = text.slice(text.length - keep)
    this.route(text.slice(0, text.length - keep))
    return this.report(onUpdate)
  }

  /** Ends the stream: text held back as a possible tag start turns out to be plain text; white space at the ends goes. */
  finish(onUpdate?: ThinkUpdateCallback): ThinkStreamState {
    this.append(this.heldBack, this.isInThinking)
    this.heldBack = ''
    this.trailingSpace = { answer: '', reasoning: '' }
    return this.report(onUpdate)
  }

  private route(text: string): void {
    let tag = findNextTag(text, 0)
    if (!tag) {
      this.append(text, this.isInThinking)
      return
    }
    // Text before the first tag belongs to the side that tag leaves.
    this.append(text.slice(0, tag.index), !tag.opening)
    while (tag) {
      const start = tag.index + (tag.opening ? THINK_OPEN_TAG.length : THINK_CLOSE_TAG.length)
      const next = findNextTag(text, start)
      this.append(text.slice(start, next ? next.index : text.length), tag.opening)
      this.isInThinking = tag.opening
      tag = next
    }
  }

  private append(text: string, toReasoning: boolean): void {
    if (text === '') return
    const side = toReasoning ? 'reasoning' : 'answer'
    const pending = this.trailingSpace[side] + text
    const body = pending.trimEnd()
    this.trailingSpace[side] = pending.slice(body.length)
    const shown = toReasoning ? this.thinkContent : this.fullContent
    // Only the piece is read, never the text so far, so that a long answer costs nothing more per piece.
    const added = shown === '' ? body.trimStart() : body
    if (added === '') {
      if (shown === '') this.trailingSpace[side] = ''
      return
    }
    if (toReasoning) this.thinkContent = appendPiece(this.thinkContent, added)
    else this.fullContent = appendPiece(this.fullContent, added)
  }

  private report(onUpdate?: ThinkUpdateCallback): ThinkStreamState {
    onUpdate?.(this.fullContent, this.thinkContent, this.isInThinking)
    return { fullContent: this.fullContent, thinkContent: this.thinkContent, isInThinking: this.isInThinking }
  }
}

function nonEmpty(text: string): string | undefined {
  return text === '' ? undefined : text
}

/** Splits a complete answer into its text and the reasoning of its first closed (or open) block. */
export function splitThinkContent(text: string): ThinkSplit {
  const firstOpen = text.indexOf(THINK_OPEN_TAG)
  if (firstOpen < 0) return { content: text.trim() }

  let content = ''
  let thinkContent: string | undefined
  let cursor = 0
  let open = firstOpen
  let closedAny = false
  while (open >= 0) {
    const close = text.indexOf(THINK_CLOSE_TAG, open + THINK_OPEN_TAG.length)
    if (close < 0) break
    if (!closedAny) thinkContent = nonEmpty(text.slice(open + THINK_OPEN_TAG.length, close).trim())
    closedAny = true
    content += text.slice(cursor, open)
    cursor = close + THINK_CLOSE_TAG.length
    open = text.indexOf(THINK_OPEN_TAG, cursor)
  }
  if (closedAny) return { content: (content + text.slice(cursor)).trim(), thinkContent }

  return {
    content: text.slice(0, firstOpen).trim(),
    thinkContent: nonEmpty(text.slice(firstOpen + THINK_OPEN_TAG.length).trim()),
  }
}
