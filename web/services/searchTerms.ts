// What a search compares, and the terms that stand for it in the search index. The lower-cased text is cut at
// white space into runs; a run of up to PIECE_LENGTH code units is one piece, a longer run (a Chinese sentence,
// a pasted blob) is cut into windows of PIECE_LENGTH units that start every PIECE_STEP units, the last one
// ending with the run. Every stretch of up to PIECE_QUERY_LIMIT units without white space then lies whole in
// some piece, so a query of that kind is found exactly in the pieces that contain it, and a text of n units
// gives at most about 2n / PIECE_STEP pieces whatever its script. Each unit without white space is a term too
// (coded as a number), which answers a query of one unit without looking at pieces.
import type { MessageRecord } from './records'

export type SearchTerm = number | string

export const PIECE_LENGTH = 32
const PIECE_STEP = 16
/** The longest query without white space that always lies whole within one piece of a text holding it. */
export const PIECE_QUERY_LIMIT = PIECE_LENGTH - PIECE_STEP + 1
const UNIT_COUNT = 0x10000
const WHITE_SPACE = /\s/

/** True when the text, lower-cased, contains the (already lower-cased) query. */
export function includesQuery(text: unknown, query: string): boolean {
  return typeof text === 'string' && text.toLowerCase().includes(query)
}

/** The texts of a message that a search compares: its stored `short`, and its text content or content items. */
export function searchableTexts(record: Pick<MessageRecord, 'short' | 'content'>): string[] {
  const texts: string[] = []
  if (typeof record.short === 'string') texts.push(record.short)
  const { content } = record
  if (typeof content === 'string') texts.push(content)
  else if (Array.isArray(content)) for (const item of content) if (typeof item === 'string') texts.push(item)
  return texts
}

/** True when the message's stored preview or its text content holds the (lower-cased) query. */
export function messageMatches(record: Pick<MessageRecord, 'short' | 'content'>, query: string): boolean {
  return searchableTexts(record).some((text) => includesQuery(text, query))
}

let whiteSpaceUnits: Uint8Array | undefined

/** Answered from a table made once from the same rule that trims the query, so the two always agree. */
function isWhiteSpace(code: number): boolean {
  if (!whiteSpaceUnits) {
    whiteSpaceUnits = new Uint8Array(UNIT_COUNT)
    for (let unit = 0; unit < UNIT_COUNT; unit += 1) whiteSpaceUnits[unit] = WHITE_SPACE.test(String.fromCharCode(unit)) ? 1 : 0
  }
  return whiteSpaceUnits[code] === 1
}

/** Units of a long text whose terms are taken between two pauses, a few milliseconds of the page's thread. */
const UNITS_PER_SLICE = 32_768
const SEEN_TABLE_FROM = 4_096

/**
 * Takes the terms of a lower-cased text front to back, so that a long text can be taken a slice at a time. The
 * windows of a long run are added as the scan reaches their ends; the run's end adds the whole run (when short)
 * or its last window.
 */
class TextScan {
  private index = 0
  private runStart = 0
  /** For a long text, which units are added already: cheaper than asking the set a million times. */
  private readonly seenUnits: Uint8Array | undefined

  constructor(
    private readonly text: string,
    private readonly terms: Set<SearchTerm>,
  ) {
    if (text.length > SEEN_TABLE_FROM) this.seenUnits = new Uint8Array(UNIT_COUNT)
  }

  get done(): boolean {
    return this.index >= this.text.length
  }

  /** Scans up to `count` more units; at the text's end, closes the last run. */
  scan(count = Infinity): void {
    const { text, terms, seenUnits } = this
    const end = Math.min(text.length, this.index + count)
    for (; this.index < end; this.index += 1) {
      const code = text.charCodeAt(this.index)
      if (isWhiteSpace(code)) {
        this.endRun(this.index)
        this.runStart = this.index + 1
        continue
      }
      if (!seenUnits) terms.add(code)
      else if (seenUnits[code] === 0) {
        seenUnits[code] = 1
        terms.add(code)
      }
      const length = this.index + 1 - this.runStart
      if (length > PIECE_LENGTH && (length - PIECE_LENGTH) % PIECE_STEP === 0) terms.add(text.slice(this.index + 1 - PIECE_LENGTH, this.index + 1))
    }
    if (this.done) this.endRun(text.length)
  }

  private endRun(end: number): void {
    const length = end - this.runStart
    if (length > 0) this.terms.add(this.text.slice(Math.max(this.runStart, end - PIECE_LENGTH), end))
    if (length > PIECE_LENGTH) this.terms.add(this.text.slice(this.runStart, this.runStart + PIECE_LENGTH))
  }
}

/** The distinct terms of a message's searchable texts. */
export function messageTerms(record: Pick<MessageRecord, 'short' | 'content'>): Set<SearchTerm> {
  const terms = new Set<SearchTerm>()
  for (const text of searchableTexts(record)) new TextScan(text.toLowerCase(), terms).scan()
  return terms
}

/** The same terms, a slice of a long text at a time, with `pause` awaited between slices. */
export async function messageTermsInSlices(
  record: Pick<MessageRecord, 'short' | 'content'>,
  pause: () => Promise<unknown>,
): Promise<Set<SearchTerm>> {
  const terms = new Set<SearchTerm>()
  for (const text of searchableTexts(record)) {
    const scan = new TextScan(text.toLowerCase(), terms)
    while (!scan.done) {
      scan.scan(UNITS_PER_SLICE)
      if (!scan.done) await pause()
    }
    scan.scan()
  }
  return terms
}

/** True when taking the message's terms at once could hold the page's thread too long. */
export function isLongMessage(record: Pick<MessageRecord, 'short' | 'content'>): boolean {
  return searchableTexts(record).reduce((total, text) => total + text.length, 0) > UNITS_PER_SLICE
}

/** How a trimmed, lower-cased, not blank query is looked up. */
export type QueryPlan =
  /** One unit: the conversations holding the unit's term are the answer. */
  | { kind: 'unit'; unit: number }
  /** No white space and short enough: the conversations of the pieces containing it are the answer. */
  | { kind: 'piece'; query: string }
  /**
   * Anything else: every conversation holding the query holds, for each key, the unit or a piece containing the
   * text; those conversations are the candidates whose messages are read.
   */
  | { kind: 'candidates'; units: number[]; pieces: string[] }

/** How many stretches of a longer query narrow its candidates: each costs one more look-up. */
const KEYS_PER_QUERY = 3

export function planQuery(query: string): QueryPlan {
  if (query.length === 1) return { kind: 'unit', unit: query.charCodeAt(0) }
  const stretches = query.split(WHITE_SPACE).filter((stretch) => stretch.length > 0)
  if (stretches.length === 1 && query.length <= PIECE_QUERY_LIMIT) return { kind: 'piece', query }
  // The longest stretches are the rarest; past the limit, the start of a stretch is as good a key as any.
  const keys = stretches
    .sort((a, b) => b.length - a.length)
    .slice(0, KEYS_PER_QUERY)
    .map((stretch) => stretch.slice(0, PIECE_QUERY_LIMIT))
  return {
    kind: 'candidates',
    units: keys.filter((key) => key.length === 1).map((key) => key.charCodeAt(0)),
    pieces: keys.filter((key) => key.length > 1),
  }
}
