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

/** Adds the pieces of the run text[start, end), which holds no white space. */
function addPieces(text: string, start: number, end: number, terms: Set<SearchTerm>): void {
  if (end - start <= PIECE_LENGTH) {
    if (end > start) terms.add(text.slice(start, end))
    return
  }
  for (let from = start; from + PIECE_LENGTH < end; from += PIECE_STEP) terms.add(text.slice(from, from + PIECE_LENGTH))
  terms.add(text.slice(end - PIECE_LENGTH, end))
}

/** Adds the terms of a lower-cased text: its units without white space and its pieces. */
function addTextTerms(text: string, terms: Set<SearchTerm>): void {
  let runStart = 0
  for (let index = 0; index < text.length; index += 1) {
    const code = text.charCodeAt(index)
    if (isWhiteSpace(code)) {
      addPieces(text, runStart, index, terms)
      runStart = index + 1
    } else terms.add(code)
  }
  addPieces(text, runStart, text.length, terms)
}

/** The distinct terms of a message's searchable texts. */
export function messageTerms(record: Pick<MessageRecord, 'short' | 'content'>): Set<SearchTerm> {
  const terms = new Set<SearchTerm>()
  for (const text of searchableTexts(record)) addTextTerms(text.toLowerCase(), terms)
  return terms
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
