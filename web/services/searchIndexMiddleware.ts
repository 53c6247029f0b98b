// Keeps the search index in step with the messages beneath every Dexie operation: whichever method writes a
// message (put, update, delete, a conversation's deletion, a bulk write, a clear), the index changes in the same
// IndexedDB transaction, and a failure of either aborts both. While stored messages are still being indexed, a
// write changes only the rows of the shards already indexed (see searchIndex.ts).
import type { DBCore, DBCoreMutateRequest, DBCoreMutateResponse, DBCoreTable, DBCoreTransaction, Middleware } from 'dexie'
import {
  addPending,
  clearAll,
  holdsTables,
  isWholeTable,
  mutateAll,
  reachesTables,
  readAll,
  succeeded,
  widenWrites,
  withDerivedWrite,
} from './derivedTables'
import type { MessageRecord } from './records'
import {
  applyCountChanges,
  CountChanges,
  isArriving,
  isCountedLater,
  SEARCH_CHANGES_TABLE,
  SEARCH_TERMS_TABLE,
  SEARCH_UNINDEXED_TABLE,
  shardOf,
  SEARCH_STATE_KEY,
  SEARCH_STATE_TABLE,
  SHARD_COUNT,
  type PendingSearchChanges,
  type SearchIndexState,
  type SearchTermRow,
  type TermRows,
  type UnindexedMessage,
  type YieldInTransaction,
} from './searchIndex'
import { isLongMessage, messageTermsInSlices, type SearchTerm } from './searchTerms'

const MESSAGES_TABLE = 'messages'
const INDEX_TABLES = [SEARCH_TERMS_TABLE, SEARCH_CHANGES_TABLE, SEARCH_STATE_TABLE, SEARCH_UNINDEXED_TABLE]
/** The record fields whose values the index is made of; the status tells whether an answer is still arriving. */
const INDEXED_FIELDS = new Set(['chatId', 'short', 'content', 'status'])
/** Past this many changed rows a write folds at once instead of storing them as one pending record, which would copy them all in one go. */
const PENDING_ROWS_LIMIT = 200

/** True when a change (a field name or a key path) reaches a field the index is made of. */
function touchesIndexedField(path: string): boolean {
  return INDEXED_FIELDS.has(path.split('.')[0])
}

/** An update whose known changes leave every indexed field alone needs no reading of the records before it. */
function leavesIndexAlone(request: DBCoreMutateRequest): boolean {
  if (request.type !== 'put') return false
  const changeSpecs = request.updates?.changeSpecs ?? (request.changeSpec ? [request.changeSpec] : undefined)
  return changeSpecs !== undefined && changeSpecs.every((changes) => !Object.keys(changes).some(touchesIndexedField))
}

function coreRows(table: DBCoreTable, trans: DBCoreTransaction): TermRows {
  return {
    get: (keys) => table.getMany({ trans, keys }) as Promise<Array<SearchTermRow | undefined>>,
    put: async (rows) => void (await mutateAll(table, { type: 'put', trans, values: rows })),
    delete: async (keys) => void (await mutateAll(table, { type: 'delete', trans, keys })),
  }
}

interface IndexTables {
  terms: DBCoreTable
  changes: DBCoreTable
  state: DBCoreTable
  unindexed: DBCoreTable
}

/** What the database around the index learns of the writes. */
export interface SearchIndexListener {
  /** The terms of a write about to be stored, before its transaction ends. */
  termsWritten(terms: Iterable<SearchTerm>): void
  /** The index was emptied with the messages. */
  cleared(): void
  /** Conversations written in shards that are not indexed yet, before the write's transaction ends. */
  unindexedWrite(chatIds: Iterable<string>): void
  /** Long messages were written whose terms are to be counted after the write. */
  countLater(): void
}

/** Folds every pending record, and the changes given, into the rows and removes the pending records. */
async function foldPendingChanges(index: IndexTables, trans: DBCoreTransaction, changes = new CountChanges()): Promise<void> {
  for (const record of await readAll<PendingSearchChanges>(index.changes, trans)) changes.addRows(record.rows)
  await applyCountChanges(coreRows(index.terms, trans), changes)
  await clearAll(index.changes, trans)
}

function present(records: ReadonlyArray<MessageRecord | undefined>): MessageRecord[] {
  return records.filter((record): record is MessageRecord => record !== undefined && record !== null)
}

/** Each operation's record as it was, at the same position as the operation. */
async function recordsBefore(
  messages: DBCoreTable,
  request: DBCoreMutateRequest,
): Promise<Array<MessageRecord | undefined>> {
  const { trans } = request
  if (request.type === 'deleteRange') {
    const query = { index: messages.schema.primaryKey, range: request.range }
    return (await messages.query({ trans, values: true, query })).result
  }
  if (request.type === 'add') return []
  const keyOf = (value: unknown) => messages.schema.primaryKey.extractKey?.(value)
  const keys = request.keys ?? (request.type === 'put' ? request.values.map(keyOf) : [])
  return keys.length > 0 ? messages.getMany({ trans, keys }) : []
}

/** The records a write replaced or removed, and the records it stored. */
function recordsOut(request: DBCoreMutateRequest, before: Array<MessageRecord | undefined>, response: DBCoreMutateResponse): MessageRecord[] {
  return request.type === 'deleteRange' ? present(before) : present(succeeded(before, response))
}

function recordsIn(request: DBCoreMutateRequest, response: DBCoreMutateResponse): MessageRecord[] {
  return request.type === 'put' || request.type === 'add' ? succeeded(request.values as MessageRecord[], response) : []
}

/** The entries of the unindexed list for the records that may have one (answers arriving, long messages), by id. */
async function entriesOf(unindexed: DBCoreTable, trans: DBCoreTransaction, records: readonly MessageRecord[]): Promise<Map<string, UnindexedMessage>> {
  const keys = records.filter((record) => isArriving(record) || isLongMessage(record)).map((record) => record.id)
  if (keys.length === 0) return new Map()
  const entries = (await unindexed.getMany({ trans, keys })) as Array<UnindexedMessage | undefined>
  return new Map(entries.filter((entry): entry is UnindexedMessage => entry !== undefined).map((entry) => [entry.id, entry]))
}

/**
 * The count changes of a finished write: the records it replaced or removed out (of a long message only the terms
 * counted so far), the records it stored in (but for long messages, counted later).
 */
async function countChangesOf(
  removed: readonly MessageRecord[],
  stored: readonly MessageRecord[],
  entries: ReadonlyMap<string, UnindexedMessage>,
  indexedShards: number,
  pause: YieldInTransaction,
): Promise<CountChanges> {
  const changes = new CountChanges()
  const countedInPart = (record: MessageRecord) => entries.get(record.id)?.termsCounted !== undefined
  await changes.addInSlices(removed.filter((record) => !countedInPart(record)), -1, indexedShards, pause)
  for (const record of removed.filter(countedInPart)) {
    const terms = [...(await messageTermsInSlices(record, pause))].slice(0, entries.get(record.id)?.termsCounted)
    changes.addTerms(record.chatId, terms, -1)
  }
  await changes.addInSlices(stored.filter((record) => !isCountedLater(record, indexedShards)), 1, indexedShards, pause)
  return changes
}

/**
 * Keeps the list of messages left out of the index: a written record still arriving, or too long to count within
 * its write, joins it; a record replaced by another or removed leaves it. Answers the long messages that joined.
 */
async function updateUnindexed(
  unindexed: DBCoreTable,
  trans: DBCoreTransaction,
  removed: readonly MessageRecord[],
  stored: readonly MessageRecord[],
  entries: ReadonlyMap<string, UnindexedMessage>,
  indexedShards: number,
): Promise<number> {
  const arriving: UnindexedMessage[] = stored.filter(isArriving).map(({ id, chatId }) => ({ id, chatId }))
  const long: UnindexedMessage[] = stored
    .filter((record) => isCountedLater(record, indexedShards))
    .map(({ id, chatId }) => ({ id, chatId, termsCounted: 0, stamp: Math.random() }))
  const joined = [...arriving, ...long]
  const staying = new Set(joined.map((message) => message.id))
  const left = removed.filter((record) => entries.has(record.id) && !staying.has(record.id)).map((record) => record.id)
  if (left.length > 0) await mutateAll(unindexed, { type: 'delete', trans, keys: left })
  if (joined.length > 0) await mutateAll(unindexed, { type: 'put', trans, values: joined })
  return long.length
}

/** The conversations of the records that lie in shards not indexed yet. */
function unindexedChatIds(records: ReadonlyArray<MessageRecord | undefined>, indexedShards: number): string[] {
  return present([...records])
    .map((record) => record.chatId)
    .filter((chatId) => typeof chatId === 'string' && shardOf(chatId) >= indexedShards)
}

/** The shards indexed so far; once all are, that is kept and no longer read. */
function indexedShardsReader(state: DBCoreTable): (trans: DBCoreTransaction) => Promise<number> {
  let complete = false
  return async (trans) => {
    if (complete) return SHARD_COUNT
    const [record] = (await state.getMany({ trans, keys: [SEARCH_STATE_KEY] })) as Array<SearchIndexState | undefined>
    const indexedShards = record?.indexedShards ?? 0
    complete = indexedShards >= SHARD_COUNT
    return indexedShards
  }
}

function indexedWrites(
  messages: DBCoreTable,
  index: IndexTables,
  listener: SearchIndexListener,
): DBCoreTable['mutate'] {
  const readIndexedShards = indexedShardsReader(index.state)
  return async (request) => {
    const { trans } = request
    if (!reachesTables(trans, INDEX_TABLES) || leavesIndexAlone(request)) return messages.mutate(request)
    if (request.type === 'deleteRange' && isWholeTable(request.range)) {
      return withDerivedWrite(trans, () => messages.mutate(request), async () => {
        await clearAll(index.terms, trans)
        await clearAll(index.changes, trans)
        await clearAll(index.unindexed, trans)
        listener.cleared()
      })
    }
    const [before, indexedShards] = await Promise.all([recordsBefore(messages, request), readIndexedShards(trans)])
    return withDerivedWrite(trans, () => messages.mutate(request), async (response) => {
      if (indexedShards < SHARD_COUNT) {
        const written = request.type === 'put' || request.type === 'add' ? (request.values as MessageRecord[]) : []
        listener.unindexedWrite(unindexedChatIds([...before, ...written], indexedShards))
      }
      const removed = recordsOut(request, before, response)
      const stored = recordsIn(request, response)
      const entries = await entriesOf(index.unindexed, trans, removed)
      if ((await updateUnindexed(index.unindexed, trans, removed, stored, entries, indexedShards)) > 0) listener.countLater()
      // A read, which keeps the transaction alive while the page's thread is free between slices of a long message.
      const pause = () => index.state.getMany({ trans, keys: [SEARCH_STATE_KEY] })
      const changes = await countChangesOf(removed, stored, entries, indexedShards, pause)
      const rows = changes.rows()
      if (rows.length === 0) return
      listener.termsWritten(changes.terms)
      if (rows.length > PENDING_ROWS_LIMIT) return foldPendingChanges(index, trans, changes)
      const pending: PendingSearchChanges = { rows }
      await addPending(index.changes, trans, pending, () => foldPendingChanges(index, trans))
    })
  }
}

/** The layer that keeps the search index; the listener learns of the pieces and the conversations written. */
export function searchIndexMiddleware(listener: SearchIndexListener): Middleware<DBCore> {
  return {
    stack: 'dbcore',
    name: 'searchIndex',
    // Beneath Dexie's own layers, right on IndexedDB: the index is written straight into the transaction, with no
    // Dexie zone needed around the awaits in between.
    level: -10,
    create(down) {
      if (!holdsTables(down, INDEX_TABLES)) return down
      const index = {
        terms: down.table(SEARCH_TERMS_TABLE),
        changes: down.table(SEARCH_CHANGES_TABLE),
        state: down.table(SEARCH_STATE_TABLE),
        unindexed: down.table(SEARCH_UNINDEXED_TABLE),
      }
      const mutate = indexedWrites(down.table(MESSAGES_TABLE), index, listener)
      return {
        ...down,
        transaction: widenWrites(down, MESSAGES_TABLE, INDEX_TABLES),
        table(name) {
          const table = down.table(name)
          return name === MESSAGES_TABLE ? { ...table, mutate } : table
        },
      }
    },
  }
}
