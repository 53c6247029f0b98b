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
import type { Table, Transaction } from 'dexie'
import { spreadOver } from './derivedTables'
import { forEachMessagePage } from './messagePages'
import type { MessageRecord } from './records'
import { messageTerms } from './searchTerms'

export const SEARCH_TERMS_TABLE = 'searchTerms'
export const SEARCH_CHANGES_TABLE = 'searchChanges'
export const SEARCH_INDEX_TABLES = { [SEARCH_TERMS_TABLE]: '[term+shard]', [SEARCH_CHANGES_TABLE]: '++seq' }

export interface SearchTermRow {
  term: number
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

export type SearchTermTable = Table<SearchTermRow, [number, number]>
export type SearchChangeTable = Table<PendingSearchChanges, number>

/** Enough shards that a common term's row stays small for tens of thousands of conversations. */
const SHARD_COUNT = 64
/** Messages the index build reads at once; their terms take the page's thread a few milliseconds. */
const MESSAGES_PER_BUILD_READ = 500
/** Conversation entries the index build holds before it writes them, which bounds its memory. */
const ENTRIES_PER_BUILD_WRITE = 1_000_000
/** Rows per write, so that no single write copies more than a few megabytes at once and the page stays responsive. */
const ROWS_PER_WRITE = 200

type MessageTexts = Pick<MessageRecord, 'chatId' | 'short' | 'content'>
export type RowKey = [term: number, shard: number]

/** Reading and writing index rows, whether through a Dexie table or the database core beneath it. */
export interface TermRows {
  get(keys: RowKey[]): Promise<Array<SearchTermRow | undefined>>
  put(rows: SearchTermRow[]): Promise<void>
  delete(keys: RowKey[]): Promise<void>
}

/** The shard of a conversation's rows. */
export function shardOf(chatId: string): number {
  return spreadOver(chatId, SHARD_COUNT)
}

/** Changes of counts, gathered by row (key: term and shard in one number) before they are written. */
export class CountChanges {
  private readonly byRow = new Map<number, SearchTermRow>()
  /** The conversation entries held, which the index build bounds. */
  entries = 0

  add(records: readonly MessageTexts[], change: number): this {
    for (const record of records) {
      // A record without a conversation id cannot be found through a conversation, so it has nothing to index.
      if (typeof record.chatId !== 'string') continue
      const shard = shardOf(record.chatId)
      for (const term of messageTerms(record)) this.change(term, shard, record.chatId, change)
    }
    return this
  }

  /** Adds rows of count changes (pending records). */
  addRows(rows: readonly SearchTermRow[]): this {
    for (const row of rows) for (const [chatId, change] of row.chats) this.change(row.term, row.shard, chatId, change)
    return this
  }

  /** The rows with their changes; changes that cancel out are left out. */
  rows(): SearchTermRow[] {
    return [...this.byRow.values()].filter((row) => row.chats.size > 0)
  }

  private change(term: number, shard: number, chatId: string, change: number): void {
    const key = term * SHARD_COUNT + shard
    let row = this.byRow.get(key)
    if (!row) this.byRow.set(key, (row = { term, shard, chats: new Map() }))
    const count = row.chats.get(chatId)
    if (count === undefined) this.entries += 1
    const total = (count ?? 0) + change
    if (total === 0) row.chats.delete(chatId)
    else row.chats.set(chatId, total)
  }
}

function tableRows(table: SearchTermTable): TermRows {
  return {
    get: (keys) => table.bulkGet(keys),
    put: async (rows) => void (await table.bulkPut(rows)),
    delete: (keys) => table.bulkDelete(keys),
  }
}

async function putInSlices(rows: TermRows, written: SearchTermRow[]): Promise<void> {
  for (let start = 0; start < written.length; start += ROWS_PER_WRITE) await rows.put(written.slice(start, start + ROWS_PER_WRITE))
}

/**
 * Adds the changes to the stored counts. Must run inside a read-write transaction that covers the rows (and the
 * message writes it follows). A count never goes below 0, so removing a message the index never held is harmless.
 * The rows go a slice at a time, so that no stretch of merging keeps the page's thread busy for long.
 */
export async function applyCountChanges(rows: TermRows, changes: CountChanges): Promise<void> {
  const changed = changes.rows()
  for (let start = 0; start < changed.length; start += ROWS_PER_WRITE) {
    const slice = changed.slice(start, start + ROWS_PER_WRITE)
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
  }
}

/** Each term's pending count changes by conversation, for the given terms. */
function pendingByTerm(pending: readonly PendingSearchChanges[], terms: readonly number[]): Map<number, Map<string, number>> {
  const wanted = new Set(terms)
  const byTerm = new Map<number, Map<string, number>>()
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

function termRows(table: SearchTermTable, term: number) {
  return table.where('[term+shard]').between([term, 0], [term, SHARD_COUNT])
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
  terms: readonly number[],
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
    const counts = new Map<string, number>()
    for (const row of await termRows(table, term).toArray()) for (const [chatId, count] of row.chats) counts.set(chatId, count)
    for (const [chatId, change] of pending.get(term) ?? []) counts.set(chatId, (counts.get(chatId) ?? 0) + change)
    const holding = new Set<string>()
    for (const [chatId, count] of counts) if (count > 0 && (!candidates || candidates.has(chatId))) holding.add(chatId)
    candidates = holding
  }
  return candidates ?? new Set()
}

/**
 * The upgrade step that indexes the stored messages: they are read in pages along the primary key (the cheapest
 * way to read them all), a few hundred at a time so that the page's thread is never busy for long between two
 * reads, and their counts are written once the held ones reach a bound, merged into what earlier writes stored.
 */
export async function buildSearchIndex(transaction: Transaction, entriesPerWrite = ENTRIES_PER_BUILD_WRITE): Promise<void> {
  const messages = transaction.table<MessageRecord, string>('messages')
  const rows = tableRows(transaction.table(SEARCH_TERMS_TABLE))
  let changes = new CountChanges()
  let written = false
  await forEachMessagePage(messages, MESSAGES_PER_BUILD_READ, async (page, last) => {
    changes.add(page, 1)
    if (changes.entries < entriesPerWrite && !last) return
    // The table starts empty: the first rows need no merging, which spares a pass over every entry.
    if (written) await applyCountChanges(rows, changes)
    else await putInSlices(rows, changes.rows())
    written = true
    changes = new CountChanges()
  })
}
