// The search index of "MessageDatabase": for every term (see searchTerms.ts), which conversations have messages
// holding it, and how many. It lives beside the messages so that each message write changes it in the same
// transaction (searchIndexMiddleware.ts); a search reads the rows of its query's terms instead of every message.
//
// A row holds one term's conversations within one shard (a fixed share of the conversations, by a hash of the
// id). Counting messages per conversation, not listing them, keeps a row small; a count that falls to 0 removes
// the conversation from the row, and an empty row is deleted.
//
// A message write does not rewrite the rows it changes (a dozen or more reads and writes): it stores its count
// changes as one pending record, and every so many writes fold all pending changes into the rows at once, which
// costs far less since a conversation's messages share most of their rows. A search adds the pending changes to
// the rows it reads.
//
// An answer still arriving (stored "waiting" or "thinking") is not indexed: its partial text is saved again and
// again while it streams, and indexing each save would cost as much as the answer's whole text every time. Such
// messages are listed apart (table `searchUnindexed`) and a search reads them; the write that stores the
// answer's final state indexes it once.
//
// Messages stored by a release before this index are indexed once the store opens (at the page's start), a shard at
// a time: its messages are read and their terms taken outside any write, and one short transaction writes its rows
// (with the conversations written meanwhile read again) and counts it done in the state record. Writes index only
// the conversations of shards already done (a later shard is indexed whole from the messages), and a search reads
// the messages of the conversations in the shards not done yet.
import type { Table } from 'dexie'
import { spreadOver } from './derivedTables'
import { MessageStatus, type MessageRecord } from './records'
import { isLongMessage, messageTerms, messageTermsInSlices, type SearchTerm } from './searchTerms'

export const SEARCH_TERMS_TABLE = 'searchTerms'
export const SEARCH_CHANGES_TABLE = 'searchChanges'
export const SEARCH_STATE_TABLE = 'searchState'
export const SEARCH_UNINDEXED_TABLE = 'searchUnindexed'
export const SEARCH_INDEX_TABLES = { [SEARCH_TERMS_TABLE]: '[term+shard]', [SEARCH_CHANGES_TABLE]: '++seq' }
export const SEARCH_UNINDEXED_TABLES = { [SEARCH_UNINDEXED_TABLE]: 'id' }
export const SEARCH_STATE_TABLES = { [SEARCH_STATE_TABLE]: 'key' }

/** Enough shards that a common term's row stays small for tens of thousands of conversations. */
export const SHARD_COUNT = 64

export const SEARCH_STATE_KEY = 'index'

/** How far the indexing of stored messages has come: the shards below `indexedShards` are indexed. */
export interface SearchIndexState {
  key: typeof SEARCH_STATE_KEY
  indexedShards: number
}

export const INDEX_COMPLETE: SearchIndexState = { key: SEARCH_STATE_KEY, indexedShards: SHARD_COUNT }
export const INDEX_TO_BUILD: SearchIndexState = { key: SEARCH_STATE_KEY, indexedShards: 0 }

export interface SearchTermRow {
  term: SearchTerm
  shard: number
  /** Conversation id -> number of its messages holding the term; never 0. */
  chats: Map<string, number>
}

/** The count changes of one message write, not yet folded into the rows. */
export interface PendingSearchChanges {
  seq?: number
  /** Rows whose counts are changes (never 0) rather than counts. */
  rows: SearchTermRow[]
}

/**
 * A stored message that the index leaves out for now: an answer still arriving, or a finished message too long to
 * count within its write, whose terms are counted afterwards a slice at a time (see longMessageIndexing.ts).
 */
export interface UnindexedMessage {
  id: string
  chatId: string
  /** For a long message: how many of its terms, in the order `messageTerms` takes them, are counted. */
  termsCounted?: number
  /** For a long message: tells its write from a later one. */
  stamp?: number
}

export type SearchTermTable = Table<SearchTermRow, [SearchTerm, number]>
export type SearchUnindexedTable = Table<UnindexedMessage, string>
export type SearchChangeTable = Table<PendingSearchChanges, number>
export type SearchStateTable = Table<SearchIndexState, string>

/**
 * Most rows per write. Each row read or written is one request, issued in one go on the page's thread and costing
 * tens of microseconds there whatever its size: a few hundred keep that stretch well below the longest pause allowed.
 */
const ROWS_PER_WRITE = 200
/** Messages whose terms are taken between two waits of the indexing: a few milliseconds of the page's thread. */
const MESSAGES_PER_SLICE = 100
/** Terms of one long message counted between two waits. */
const TERMS_PER_SLICE = 8_192

type MessageTexts = Pick<MessageRecord, 'chatId' | 'short' | 'content' | 'status'>

const ARRIVING: ReadonlySet<unknown> = new Set([MessageStatus.WAITING, MessageStatus.THINKING, MessageStatus.GENERATING])

/** True for an answer still arriving, which the index leaves out until its final state is stored. */
export function isArriving(record: Pick<MessageRecord, 'status'>): boolean {
  return ARRIVING.has(record.status)
}
export type RowKey = [term: SearchTerm, shard: number]

/** Reading and writing index rows, whether through a Dexie table or the database core beneath it. */
export interface TermRows {
  get(keys: RowKey[]): Promise<Array<SearchTermRow | undefined>>
  put(rows: SearchTermRow[]): Promise<void>
  delete(keys: RowKey[]): Promise<void>
}

/**
 * True when the index counts the record: it belongs to a conversation (else it cannot be found through one) of
 * a shard already indexed, and it is not an answer still arriving.
 */
function counts(record: MessageTexts, indexedShards: number): record is MessageTexts & { chatId: string } {
  return typeof record.chatId === 'string' && !isArriving(record) && shardOf(record.chatId) < indexedShards
}

/** True for a finished message that the index counts after its write, a slice at a time: one too long to count within it. */
export function isCountedLater(record: MessageTexts, indexedShards: number): boolean {
  return counts(record, indexedShards) && isLongMessage(record)
}

/** The shard of a conversation's rows. */
export function shardOf(chatId: string): number {
  return spreadOver(chatId, SHARD_COUNT)
}

/** Changes of counts, gathered by row (term, then shard) before they are written. */
export class CountChanges {
  private readonly byTerm = new Map<SearchTerm, Array<SearchTermRow | undefined>>()
  /** Every term whose counts changed, for the pieces held in memory. */
  readonly terms = new Set<SearchTerm>()

  /** Adds the records' counts, of the conversations in the shards below `indexedShards` only. */
  add(records: readonly MessageTexts[], change: number, indexedShards = SHARD_COUNT): this {
    for (const record of records) {
      if (!counts(record, indexedShards)) continue
      const shard = shardOf(record.chatId)
      for (const term of messageTerms(record)) this.change(term, shard, record.chatId, change)
    }
    return this
  }

  /** The same, taking a long message's terms a slice at a time, with `pause` awaited between slices. */
  async addInSlices(records: readonly MessageTexts[], change: number, indexedShards: number, pause: YieldInTransaction): Promise<this> {
    for (const record of records) {
      if (!isLongMessage(record)) {
        this.add([record], change, indexedShards)
        continue
      }
      if (!counts(record, indexedShards)) continue
      const shard = shardOf(record.chatId)
      const terms = [...(await messageTermsInSlices(record, pause))]
      for (let start = 0; start < terms.length; start += TERMS_PER_SLICE) {
        for (const term of terms.slice(start, start + TERMS_PER_SLICE)) this.change(term, shard, record.chatId, change)
        await pause()
      }
    }
    return this
  }

  /** Adds terms of one message of the conversation. */
  addTerms(chatId: string, terms: Iterable<SearchTerm>, change: number): this {
    const shard = shardOf(chatId)
    for (const term of terms) this.change(term, shard, chatId, change)
    return this
  }

  /** Adds rows of count changes (pending records). */
  addRows(rows: readonly SearchTermRow[]): this {
    for (const row of rows) for (const [chatId, change] of row.chats) this.change(row.term, row.shard, chatId, change)
    return this
  }

  /** The rows with their changes; changes that cancel out are left out. */
  rows(): SearchTermRow[] {
    const rows: SearchTermRow[] = []
    for (const shards of this.byTerm.values()) for (const row of shards) if (row && row.chats.size > 0) rows.push(row)
    return rows
  }

  private change(term: SearchTerm, shard: number, chatId: string, change: number): void {
    let shards = this.byTerm.get(term)
    if (!shards) {
      this.byTerm.set(term, (shards = []))
      this.terms.add(term)
    }
    let row = shards[shard]
    if (!row) shards[shard] = row = { term, shard, chats: new Map() }
    const count = row.chats.get(chatId)
    const total = (count ?? 0) + change
    if (total === 0) row.chats.delete(chatId)
    else row.chats.set(chatId, total)
  }
}

export function tableRows(table: SearchTermTable): TermRows {
  return {
    get: (keys) => table.bulkGet(keys),
    put: async (rows) => void (await table.bulkPut(rows)),
    delete: (keys) => table.bulkDelete(keys),
  }
}

/** Writes new rows a slice at a time, each slice sized like those of `applyCountChanges`. */
async function putInSlices(rows: TermRows, written: SearchTermRow[]): Promise<void> {
  for (let start = 0, sliceLength = ROWS_PER_WRITE; start < written.length; ) {
    const slice = written.slice(start, start + sliceLength)
    start += slice.length
    await rows.put(slice)
    sliceLength = nextSliceLength(slice)
  }
}

/**
 * Adds the changes to the stored counts. Must run inside a read-write transaction that covers the rows (and the
 * message writes it follows). A count never goes below 0, so removing a message the index never held is harmless.
 * The rows go a slice at a time, so that no stretch of merging keeps the page's thread busy for long.
 */
export async function applyCountChanges(rows: TermRows, changes: CountChanges): Promise<void> {
  const changed = changes.rows()
  let sliceLength = ROWS_PER_WRITE
  for (let start = 0; start < changed.length; ) {
    const slice = changed.slice(start, start + sliceLength)
    start += slice.length
    const stored = await rows.get(slice.map((row) => [row.term, row.shard]))
    const written: SearchTermRow[] = []
    const emptied: RowKey[] = []
    slice.forEach((change, position) => {
      const chats = stored[position]?.chats ?? new Map<string, number>()
      for (const [chatId, delta] of change.chats) {
        const count = (chats.get(chatId) ?? 0) + delta
        if (count > 0) chats.set(chatId, count)
        else chats.delete(chatId)
      }
      if (chats.size > 0) written.push({ term: change.term, shard: change.shard, chats })
      else if (stored[position]) emptied.push([change.term, change.shard])
    })
    if (written.length > 0) await rows.put(written)
    if (emptied.length > 0) await rows.delete(emptied)
    sliceLength = nextSliceLength(written)
  }
}

/** Conversations of the rows copied by one write: about a millisecond or two of copying. */
const ENTRIES_PER_WRITE = 5_000

/**
 * Rows for the next write, from the size of the rows just written: rows of common terms, which list many
 * conversations, go in smaller writes than the many new pieces of a long answer.
 */
function nextSliceLength(written: readonly SearchTermRow[]): number {
  if (written.length === 0) return ROWS_PER_WRITE
  const entries = written.reduce((total, row) => total + row.chats.size, 0)
  return Math.max(1, Math.min(ROWS_PER_WRITE, Math.floor((ENTRIES_PER_WRITE * written.length) / entries)))
}

/** Each term's pending count changes by conversation, for the given terms. */
function pendingByTerm(pending: readonly PendingSearchChanges[], terms: readonly SearchTerm[]): Map<SearchTerm, Map<string, number>> {
  const wanted = new Set(terms)
  const byTerm = new Map<SearchTerm, Map<string, number>>()
  for (const record of pending) {
    for (const row of record.rows) {
      if (!wanted.has(row.term)) continue
      let chats = byTerm.get(row.term)
      if (!chats) byTerm.set(row.term, (chats = new Map()))
      for (const [chatId, change] of row.chats) chats.set(chatId, (chats.get(chatId) ?? 0) + change)
    }
  }
  return byTerm
}

function termRows(table: SearchTermTable, term: SearchTerm) {
  return table.where('[term+shard]').between([term, 0], [term, SHARD_COUNT])
}

/** The conversations whose count of the term, rows and pending changes together, is above 0. */
async function holdersOf(table: SearchTermTable, term: SearchTerm, pending: Map<string, number> | undefined): Promise<Map<string, number>> {
  const counts = new Map<string, number>()
  for (const row of await termRows(table, term).toArray()) for (const [chatId, count] of row.chats) counts.set(chatId, count)
  for (const [chatId, change] of pending ?? []) counts.set(chatId, (counts.get(chatId) ?? 0) + change)
  return counts
}

/**
 * The conversations that hold every term in some message (each term perhaps in another message), or a set of
 * no more than `fewEnough` conversations that holds them all. The rarest terms are read first (a term's number
 * of rows, read from the keys alone, tells how widely it is spread), and the reading stops once no more than
 * `fewEnough` conversations are left: checking a few conversations' messages costs less than reading the rows
 * of a common term. Must run inside one transaction over both tables, so that the rows and the pending changes
 * belong together.
 */
export async function chatsHoldingTerms(
  table: SearchTermTable,
  changes: SearchChangeTable,
  terms: readonly SearchTerm[],
  fewEnough = 0,
): Promise<Set<string>> {
  if (terms.length === 0) throw new RangeError('a search needs at least one term')
  const pending = pendingByTerm(await changes.toArray(), terms)
  const spreads = await Promise.all(terms.map(async (term) => (await termRows(table, term).count()) + (pending.has(term) ? 1 : 0)))
  const rarestFirst = terms.map((term, position) => ({ term, spread: spreads[position] })).sort((a, b) => a.spread - b.spread)
  if (rarestFirst[0].spread === 0) return new Set()
  let candidates: Set<string> | undefined
  for (const { term } of rarestFirst) {
    if (candidates && candidates.size <= fewEnough) break
    const counts = await holdersOf(table, term, pending.get(term))
    const holding = new Set<string>()
    for (const [chatId, count] of counts) if (count > 0 && (!candidates || candidates.has(chatId))) holding.add(chatId)
    candidates = holding
  }
  return candidates ?? new Set()
}

/**
 * The conversations that hold any of the terms in some message. Must run inside one transaction over both
 * tables, like `chatsHoldingTerms`.
 */
export async function chatsHoldingAnyTerm(
  table: SearchTermTable,
  changes: SearchChangeTable,
  terms: readonly SearchTerm[],
): Promise<Set<string>> {
  const holding = new Set<string>()
  if (terms.length === 0) return holding
  const pending = pendingByTerm(await changes.toArray(), terms)
  const counted = await Promise.all(terms.map((term) => holdersOf(table, term, pending.get(term))))
  for (const counts of counted) for (const [chatId, count] of counts) if (count > 0) holding.add(chatId)
  return holding
}

/** Every piece that the rows and the pending changes hold (each once or more). */
export async function storedPieces(table: SearchTermTable, changes: SearchChangeTable): Promise<string[]> {
  // Numbers (units) sort before texts (pieces) among keys, so the pieces are the keys from the empty text on.
  const keys = await table.where('[term+shard]').aboveOrEqual(['', -Infinity]).primaryKeys()
  const pieces = keys.map(([term]) => term as string)
  for (const record of await changes.toArray()) for (const row of record.rows) if (typeof row.term === 'string') pieces.push(row.term)
  return pieces
}

/** Lets other work of the page run between two slices of a transaction's work, keeping the transaction alive. */
export type YieldInTransaction = () => Promise<unknown>

/**
 * The count changes of one shard's conversations, from their messages: their terms are taken a slice at a time,
 * with `pause` awaited between slices so that the page's other work runs.
 */
export async function shardChanges(records: readonly MessageTexts[], shard: number, pause: () => Promise<unknown>): Promise<CountChanges> {
  const changes = new CountChanges()
  const ofShard = records.filter((record) => typeof record.chatId === 'string' && shardOf(record.chatId) === shard)
  for (let start = 0; start < ofShard.length; start += MESSAGES_PER_SLICE) {
    await changes.addInSlices(ofShard.slice(start, start + MESSAGES_PER_SLICE), 1, SHARD_COUNT, pause)
    await pause()
  }
  return changes
}

/** Writes the rows of a shard not indexed before, whose rows are empty: without merging. */
export function writeShardRows(rows: TermRows, changes: CountChanges): Promise<void> {
  return putInSlices(rows, changes.rows())
}
