// What a search compares, and the terms that stand for it in the search index. A term is one UTF-16 code unit
// or two adjacent ones of a lower-cased text, coded as a number: a query of one or two units is then itself a
// term, and every longer query holds the pairs of any text that contains it. A term is also a word: a run of
// the lower-cased text between white space, as a text, so that a query without white space is found exactly
// in the words that contain it; a word longer than WORD_LENGTH_LIMIT is held only as LONG_WORD_TERM.
import type { MessageRecord } from './records'

export type SearchTerm = number | string

/** Longer words would make the vocabulary as large as the texts themselves. */
export const WORD_LENGTH_LIMIT = 32
/** Stands for every word past the limit; it holds white space, so no word is ever equal to it. */
export const LONG_WORD_TERM = ' long word'

/** The number of code units a query may have for its terms alone to decide a match, without reading the text. */
const EXACT_QUERY_LENGTH = 2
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

/** Single units take the codes below 0x10000, pairs the codes above, so the two never meet. */
function pairTerm(first: number, second: number): number {
  return (first + 1) * UNIT_COUNT + second
}

function addWord(text: string, start: number, end: number, terms: Set<SearchTerm>): void {
  if (end === start) return
  terms.add(end - start > WORD_LENGTH_LIMIT ? LONG_WORD_TERM : text.slice(start, end))
}

/**
 * Adds the terms of a lower-cased text: every unit and every pair of adjacent units, and, when asked, every word.
 * Units and pairs that hold white space are left out: a trimmed query of one or two units holds none, and a
 * longer query is found through the words or checked against the text.
 */
function addTextTerms(text: string, terms: Set<SearchTerm>, withWords: boolean): void {
  let previous = -1
  let wordStart = 0
  for (let index = 0; index < text.length; index += 1) {
    const code = text.charCodeAt(index)
    if (isWhiteSpace(code)) {
      if (withWords) addWord(text, wordStart, index, terms)
      wordStart = index + 1
      previous = -1
      continue
    }
    terms.add(code)
    if (previous >= 0) terms.add(pairTerm(previous, code))
    previous = code
  }
  if (withWords) addWord(text, wordStart, text.length, terms)
}

/** The distinct terms of a message's searchable texts, its words included. */
export function messageTerms(record: Pick<MessageRecord, 'short' | 'content'>): Set<SearchTerm> {
  const terms = new Set<SearchTerm>()
  for (const text of searchableTexts(record)) addTextTerms(text.toLowerCase(), terms, true)
  return terms
}

/** True when every occurrence of the (trimmed, lower-cased) query lies within one word of the text. */
export function fitsInOneWord(query: string): boolean {
  return query.length > 0 && !WHITE_SPACE.test(query)
}

export interface QueryTerms {
  /** Terms that every text containing the query holds. */
  terms: number[]
  /** True when holding the terms is the same as containing the query, so no text needs reading. */
  exact: boolean
}

/**
 * The terms of a trimmed, lower-cased query: the query itself when it is one or two units without white space;
 * else its pairs without white space, or its units when every pair holds white space. A query without any term
 * (only white space) has to be checked against every text.
 */
export function queryTerms(query: string): QueryTerms {
  const found = new Set<SearchTerm>()
  addTextTerms(query, found, false)
  const codes = [...found] as number[]
  const units = codes.filter((term) => term < UNIT_COUNT)
  const pairs = codes.filter((term) => term >= UNIT_COUNT)
  if (query.length > 0 && query.length <= EXACT_QUERY_LENGTH && !WHITE_SPACE.test(query)) {
    return { terms: query.length === 1 ? units : pairs, exact: true }
  }
  return { terms: pairs.length > 0 ? pairs : units, exact: false }
}
