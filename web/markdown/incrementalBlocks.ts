import type { Node, Root, RootContent } from 'mdast'

/**
 * Parses a text that grows at its end (a streaming answer) so that the cost of each update depends
 * on the last blocks only, not on the length of the text.
 *
 * Block structure is decided line by line and a closed block never opens again: once a top-level
 * block that follows a leaf block across a blank line has its first line complete, every block
 * before it is final (see `findBoundary`). Those blocks are kept, with whatever `makeBlock` made of
 * them, and only the text from the start of that line on is parsed again. The one construct that
 * reaches across blocks is a definition (of a reference link or a footnote), which changes how
 * earlier and later text parses; a text that holds one keeps no blocks and is parsed whole on every
 * update.
 *
 * A text that does not extend the settled part (an edit, a trimmed final text) starts over, so the
 * result is always what one parse of the whole text would give.
 */
export class IncrementalBlocks<Block> {
  private stableBlocks: Block[] = []
  /** The last text seen. */
  private previousText = ''
  /** How much of it is settled: up to and including the first line of the first open block. */
  private settledLength = 0
  /** Where that first open block's line starts; the text from there on is `tail`. */
  private tailStart = 0
  private tail = ''
  /** Counts restarts, so that a caller caching by position knows when its cache is stale. */
  generation = 0

  /** The part of `text` that `update` would parse, read as cheaply as `update` reads it; changes nothing. */
  openPart(text: string, growing: boolean): string {
    const previous = this.previousText
    if (growing && previous !== '' && text.length >= previous.length) return this.tail + text.slice(previous.length)
    return text.slice(this.tailStart)
  }

  constructor(
    private readonly parse: (text: string) => Root,
    private readonly makeBlock: (node: RootContent, open: boolean) => Block,
  ) {}

  /**
   * The blocks of `text`: `stable` (the same list object, with the same blocks, for as long as the
   * text keeps extending the same prefix) followed by `open`, made again on each update. `growing`
   * promises that the text only gained characters at its end since the last update (a streaming
   * answer); the last block is then made as still open.
   */
  update(text: string, growing: boolean): { stable: readonly Block[]; open: Block[] } {
    let tail = this.tailOf(text, growing)
    this.previousText = text
    let nodes = this.parse(tail).children
    const definitions = nodes.some(holdsDefinition)
    if (definitions && this.tailStart > 0) {
      // Definitions may change blocks that were already kept: start over with the whole text.
      this.restart()
      tail = text
      nodes = this.parse(text).children
    }
    const openFrom = definitions ? 0 : this.keepFinalBlocks(tail, nodes)
    this.tail = tail.slice(this.tailStart - (text.length - tail.length))
    const open = nodes.slice(openFrom).map((node, index, all) => this.makeBlock(node, growing && index === all.length - 1))
    return { stable: this.stableBlocks, open }
  }

  /**
   * The part of `text` to parse again. A growing text gets the characters it gained added to the
   * tail kept from the last update, and its earlier part is not read at all: a long string that grew
   * by concatenation is copied whole by the engine as soon as a slice reaches across its parts, which
   * would cost as much as the text is long on every update. Any other text is compared in full with
   * the settled part, and parsed again from the start when that changed.
   */
  private tailOf(text: string, growing: boolean): string {
    const previous = this.previousText
    if (growing && previous !== '' && text.length >= previous.length) return this.openPart(text, growing)
    const settled = this.settledLength
    if (settled > 0 && (text.length < settled || text.slice(0, settled) !== previous.slice(0, settled))) this.restart()
    return text.slice(this.tailStart)
  }

  private restart(): void {
    this.stableBlocks = []
    this.settledLength = 0
    this.tailStart = 0
    this.tail = ''
    this.generation += 1
  }

  /** Moves the final blocks among `nodes` (parsed from `tail`) into the kept list; answers the index of the first open one. */
  private keepFinalBlocks(tail: string, nodes: RootContent[]): number {
    const boundary = findBoundary(tail, nodes)
    if (boundary < 1) return 0
    const boundaryStart = startOffset(nodes[boundary])
    for (let index = 0; index < boundary; index += 1) this.stableBlocks.push(this.makeBlock(nodes[index], false))
    this.settledLength = this.tailStart + lineEnd(tail, boundaryStart) + 1
    this.tailStart += lineStart(tail, boundaryStart)
    return boundary
  }
}

/**
 * Top-level blocks that leave nothing open behind them once a blank line follows. Indented code is
 * not one of them: it stays open across blank lines, waiting for more indented lines.
 */
const CLOSED_BY_BLANK_LINE = new Set(['paragraph', 'heading', 'thematicBreak', 'html', 'table'])

function closesBeforeBlankLine(text: string, node: RootContent): boolean {
  if (node.type === 'code') return /^[ \t]*(?:```|~~~)/.test(text.slice(lineStart(text, startOffset(node))))
  return CLOSED_BY_BLANK_LINE.has(node.type)
}

/**
 * The last block that closes every block before it for good and parses alone as it does in the
 * whole text, or -1. That holds for a block whose first line is complete and which follows, across
 * a blank line, a block that the blank line closed: nothing is open then that could continue,
 * interrupt or be interrupted, so the parser's state there is that of a fresh text. (After a list,
 * a quote or indented code, something is still open: such a block stays open until a later boundary.)
 */
function findBoundary(tail: string, nodes: RootContent[]): number {
  for (let index = nodes.length - 1; index >= 1; index -= 1) {
    const previous = nodes[index - 1]
    const start = startOffset(nodes[index])
    if (lineEnd(tail, start) < 0 || !closesBeforeBlankLine(tail, previous)) continue
    if (countLineEndings(tail.slice(endOffset(previous), start)) >= 2) return index
  }
  return -1
}

function startOffset(node: Node): number {
  const offset = node.position?.start.offset
  if (offset === undefined) throw new Error('Markdown node without a position')
  return offset
}

function endOffset(node: Node): number {
  const offset = node.position?.end.offset
  if (offset === undefined) throw new Error('Markdown node without a position')
  return offset
}

function countLineEndings(text: string): number {
  return text.match(/\r\n|\r|\n/g)?.length ?? 0
}

/** The offset of the line ending after `from` ("\n" or a lone "\r"), or -1 while the line is incomplete. */
function lineEnd(text: string, from: number): number {
  const newline = text.indexOf('\n', from)
  const carriageReturn = text.indexOf('\r', from)
  if (carriageReturn >= 0 && (newline < 0 || carriageReturn < newline)) return carriageReturn
  return newline
}

function lineStart(text: string, offset: number): number {
  const before = Math.max(text.lastIndexOf('\n', offset - 1), text.lastIndexOf('\r', offset - 1))
  return before + 1
}

/** Walks without recursion: a tree may nest deeper than the stack allows. */
function holdsDefinition(root: Node): boolean {
  const pending: Node[] = [root]
  while (pending.length > 0) {
    const node = pending.pop()!
    if (node.type === 'definition' || node.type === 'footnoteDefinition') return true
    const children = (node as { children?: Node[] }).children
    if (children) pending.push(...children)
  }
  return false
}
