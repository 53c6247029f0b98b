import type { Node, Root, RootContent } from 'mdast'
import { gainedAtEnd } from '@/lib/joinedTexts'
import { definitionsIn, joinDefinitions, parseWithDefinitions, type Definitions } from './definitions'
import { isCostlyToParse } from './parseCost'

/**
 * Parses a Markdown text part by part, in as many slices of time as it takes, so that the blocks it gives are
 * those of one parse of the whole text, while no slice parses much: the parser's cost grows faster than the
 * length of what it reads, and a long answer read at once would hold the page for seconds.
 *
 * Block structure is decided line by line and a closed block never opens again: once a top-level block that
 * follows a leaf block across a blank line has its first line complete, every block before it is final (see
 * `findBoundary`), and the text from that line on parses alone as it does within the whole text. Those final
 * blocks are kept, in segments, with whatever `makeBlock` made of them, and never parsed again while the text
 * only grows at its end. A long text is read in windows, each up to such a boundary. A part longer than `LONG_PART`
 * (a block longer than it) is given to `parse` as long, for it to parse where it does not hold the page's thread.
 *
 * What reaches across blocks is a definition (of a reference link or a footnote): a label defined anywhere
 * makes the references to it live everywhere. Each part is parsed with the labels the rest of the text defines
 * (see ./definitions); a segment parsed before a label was defined or after one was dropped is parsed again.
 */
export interface ScheduleResult<Block> {
  /** The same list object, with the same blocks, for as long as the text keeps extending its settled part. */
  settled: readonly Block[]
  /** The blocks after them, made again on each update; the last is open while the text grows. */
  open: readonly Block[]
}

interface Segment<Block> {
  text: string
  blocks: Block[]
  /** The labels this segment defines. */
  definitions: string[]
  /** The key of the definitions it was parsed with. */
  parsedWith: string
  mayRefer: boolean
}

/**
 * A text is read this many characters at a time; the window doubles, up to the whole rest, while no boundary
 * falls into it (a block longer than the window). The first parse after a start runs before the engine has
 * compiled the parser and takes several times as long as later ones: a small window keeps it short.
 */
const FIRST_WINDOW = 4 * 1024

/** A part longer than this is long: its parse may take long. */
export const LONG_PART = 16 * 1024

function isLong(part: string): boolean {
  return part.length > LONG_PART
}

export class BlockSchedule<Block> {
  private segments: Segment<Block>[] = []
  private settledBlocks: Block[] = []
  private openBlocks: Block[] = []
  /** The text last given. */
  private text = ''
  private growing = false
  /** The length of the text covered by the segments, and what it said. */
  private settledLength = 0
  /** The text from there on: kept so that a text grown by concatenation is never sliced across its parts. */
  private rest = ''
  private window = FIRST_WINDOW
  /** The labels the open part defines, and those the segments define, in order. */
  private openDefinitions: string[] = []
  private settledDefinitions: string[] = []
  /**
   * The segments before this index were parsed with the definitions of key `freshKey`: only those after it, or all
   * once the key changed, may need parsing again. Spares a long answer a walk over its segments per piece.
   */
  private checkedSegments = 0
  private freshKey = ''
  /** The rest was read to its end since the text last changed: its open blocks are made. */
  private restRead = true
  private done = true
  /** Counts the times the settled blocks changed other than by growing, for callers that cache by position. */
  generation = 0
  /** Part of the text is too costly to parse (by `isCostly`, see ./parseCost): the caller shows it as plain text. */
  costly = false

  /** Waiting for a tree that `parse` will have later: nothing more can be done before the caller asks again. */
  private waiting = false

  /**
   * `parse` answers the tree of a text, or undefined when it will have it later (parsed off the page's thread);
   * the caller then calls `advance` again. `long` says that the part it holds is long (see `isLong`); `isCostly`
   * is told the same of a part.
   */
  constructor(
    private readonly parse: (text: string, long: boolean) => Root | undefined,
    private readonly makeBlock: (node: RootContent, open: boolean) => Block,
    private readonly isCostly: (text: string, long: boolean) => boolean = isCostlyToParse,
  ) {}

  /**
   * Gives the text to draw. `growing` promises that the text only gained characters at its end since the last
   * call (a streaming answer); its last block is then made as still open.
   */
  setText(text: string, growing: boolean): void {
    if (text === this.text && growing === this.growing) return
    const previous = this.text
    const gained = growing ? gainedAtEnd(previous, text) : undefined
    if (text === previous) {
      // Only whether it grows changed: its open blocks are made again, nothing else.
    } else if (gained !== undefined) {
      this.rest += gained
    } else if (text.length >= this.settledLength && text.slice(0, this.settledLength) === previous.slice(0, this.settledLength)) {
      this.rest = text.slice(this.settledLength)
    } else {
      this.restart()
      this.rest = text
    }
    this.text = text
    this.growing = growing
    this.restRead = false
    this.done = false
  }

  /** Whether `text` begins with the part already settled: giving it keeps what was read. */
  keepsSettled(text: string): boolean {
    return text.length >= this.settledLength && text.startsWith(this.text.slice(0, this.settledLength))
  }

  /** Parses until the text is read or `deadline` (a `performance.now()` time) passed; answers the blocks once read. */
  advance(deadline: number): ScheduleResult<Block> | undefined {
    this.waiting = false
    while (!this.done && !this.costly) {
      this.step()
      if (this.waiting || (!this.done && performance.now() >= deadline)) return undefined
    }
    return this.done ? { settled: this.settledBlocks, open: this.openBlocks } : undefined
  }

  /** Whether the schedule waits for a tree to be parsed elsewhere: asking again before it comes does nothing. */
  get isWaiting(): boolean {
    return this.waiting
  }

  /** How many characters are left to parse: the rest of the text, and the segments to parse again as it stands. */
  get pendingLength(): number {
    if (this.done) return 0
    const all = joinDefinitions(this.settledDefinitions, this.openDefinitions)
    const stale = this.uncheckedSegments(all).filter((segment) => isStale(segment, all))
    return (this.restRead ? 0 : this.rest.length) + stale.reduce((sum, segment) => sum + segment.text.length, 0)
  }

  /** The segments that may have been parsed with other definitions than `all`. */
  private uncheckedSegments(all: Definitions): Segment<Block>[] {
    return all.key === this.freshKey ? this.segments.slice(this.checkedSegments) : this.segments
  }

  /** Forgets everything read (after a failure), so that the next text is read from its start. */
  reset(): void {
    this.restart()
    this.text = ''
    this.rest = ''
    this.restRead = true
    this.done = true
  }

  private restart(): void {
    this.segments = []
    this.settledBlocks = []
    this.openBlocks = []
    this.settledLength = 0
    this.openDefinitions = []
    this.settledDefinitions = []
    this.checkedSegments = 0
    this.window = FIRST_WINDOW
    this.costly = false
    this.generation += 1
  }

  /** One parse: the next window of the rest; once the rest is read, a segment that must be parsed again. */
  private step(): void {
    if (!this.restRead) return this.readWindow()
    const all = joinDefinitions(this.settledDefinitions, this.openDefinitions)
    const stale = this.uncheckedSegments(all).find((segment) => isStale(segment, all))
    if (stale !== undefined) return this.parseAgain(stale, all)
    this.freshKey = all.key
    this.checkedSegments = this.segments.length
    this.done = true
  }

  /** Reads the next window of the rest: keeps the blocks it closes, and makes the open ones once the rest is read. */
  private readWindow(): void {
    const whole = this.rest.length <= this.window
    const text = whole ? this.rest : this.rest.slice(0, this.window)
    // A window that cannot hold a boundary is not worth a parse: it grows until it can (a line of megabytes is parsed once).
    if (!whole && !mayHoldBoundary(text)) {
      this.window *= 2
      return
    }
    const long = isLong(text)
    if (this.isCostly(text, long)) {
      this.costly = true
      return
    }
    const settledDefinitions = this.settledDefinitions
    const parsed = parseWithDefinitions((ahead) => this.parse(ahead, long), text, joinDefinitions(settledDefinitions))
    if (!parsed) {
      this.waiting = true
      return
    }
    const { nodes, offset } = parsed
    const part = { text, nodes, offset }
    const boundary = findBoundary(part)
    if (boundary > 0) this.settle(part, boundary, settledDefinitions)
    if (!whole) {
      if (boundary < 1) this.window *= 2
      return
    }
    const openNodes = boundary > 0 ? nodes.slice(boundary) : nodes
    this.openDefinitions = definitionsIn(openNodes)
    this.openBlocks = openNodes.map((node, index, all) => this.makeBlock(node, this.growing && index === all.length - 1))
    this.restRead = true
  }

  /** Keeps the blocks before `boundary` as a segment and moves the rest's start to the boundary's line. */
  private settle(part: ParsedPart, boundary: number, settledDefinitions: string[]): void {
    const cut = lineStart(part.text, startOffset(part.nodes[boundary]) - part.offset)
    const text = part.text.slice(0, cut)
    const kept = part.nodes.slice(0, boundary)
    const blocks = kept.map((node) => this.makeBlock(node, false))
    const definitions = definitionsIn(kept)
    this.segments.push({ text, blocks, definitions, parsedWith: joinDefinitions(settledDefinitions, definitions).key, mayRefer: text.includes('[') })
    if (definitions.length > 0) this.settledDefinitions = [...settledDefinitions, ...definitions]
    this.settledBlocks.push(...blocks)
    this.settledLength += cut
    this.rest = this.rest.slice(cut)
    this.openBlocks = []
    this.window = FIRST_WINDOW
  }

  /** Parses a segment again with the labels the whole text defines now: its blocks stay where they are. */
  private parseAgain(segment: Segment<Block>, all: Definitions): void {
    const long = isLong(segment.text)
    const parsed = parseWithDefinitions((ahead) => this.parse(ahead, long), segment.text, all)
    if (!parsed) {
      this.waiting = true
      return
    }
    const { nodes } = parsed
    segment.blocks = nodes.map((node) => this.makeBlock(node, false))
    segment.parsedWith = all.key
    this.settledBlocks = this.segments.flatMap((each) => each.blocks)
    this.generation += 1
  }
}

function isStale<Block>(segment: Segment<Block>, all: Definitions): boolean {
  return segment.mayRefer && segment.parsedWith !== all.key
}

interface ParsedPart {
  text: string
  nodes: RootContent[]
  /** Where the part starts in the parsed string (after definitions written ahead of it). */
  offset: number
}

/**
 * Top-level blocks that leave nothing open behind them once a blank line follows. Indented code is
 * not one of them: it stays open across blank lines, waiting for more indented lines.
 */
const CLOSED_BY_BLANK_LINE = new Set(['paragraph', 'heading', 'thematicBreak', 'html', 'table'])

function closesBeforeBlankLine(text: string, node: RootContent, offset: number): boolean {
  if (node.type === 'code') return /^[ \t]*(?:```|~~~)/.test(text.slice(lineStart(text, startOffset(node) - offset)))
  return CLOSED_BY_BLANK_LINE.has(node.type)
}

/**
 * The last block that closes every block before it for good and parses alone as it does in the
 * whole text, or -1. That holds for a block whose first line is complete and which follows, across
 * a blank line, a block that the blank line closed: nothing is open then that could continue,
 * interrupt or be interrupted, so the parser's state there is that of a fresh text. (After a list,
 * a quote or indented code, something is still open: such a block stays open until a later boundary.)
 */
function findBoundary({ text, nodes, offset }: ParsedPart): number {
  for (let index = nodes.length - 1; index >= 1; index -= 1) {
    const previous = nodes[index - 1]
    const start = startOffset(nodes[index]) - offset
    if (lineEnd(text, start) < 0 || !closesBeforeBlankLine(text, previous, offset)) continue
    if (countLineEndings(text.slice(endOffset(previous) - offset, start)) >= 2) return index
  }
  return -1
}

const BLANK_LINE = /(?:\r\n|\r|\n)[ \t]*(?:\r\n|\r|\n)/

/** Whether a boundary (see `findBoundary`) may lie in the text: a blank line, and a complete line after it. */
function mayHoldBoundary(text: string): boolean {
  const blank = BLANK_LINE.exec(text)
  return blank !== null && lineEnd(text, blank.index + blank[0].length) >= 0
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
