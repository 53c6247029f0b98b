// Keeps the search index in step with the messages beneath every Dexie operation: whichever method writes a
// message (put, update, delete, a conversation's deletion, a bulk write, a clear), the index changes in the same
// IndexedDB transaction, and a failure of either aborts both.
import type {
  DBCore,
  DBCoreKeyRange,
  DBCoreMutateRequest,
  DBCoreMutateResponse,
  DBCoreTable,
  DBCoreTransaction,
  Middleware,
} from 'dexie'
import type { MessageRecord } from './records'
import {
  applyCountChanges,
  CountChanges,
  FOLD_EVERY,
  SEARCH_CHANGES_TABLE,
  SEARCH_TERMS_TABLE,
  type PendingSearchChanges,
  type SearchTermRow,
  type TermRows,
} from './searchIndex'

const MESSAGES_TABLE = 'messages'
/** The record fields whose values the index is made of. */
const INDEXED_FIELDS = new Set(['chatId', 'short', 'content'])
/** DBCoreRangeType.Any: the whole table, as a clear asks for. */
const WHOLE_RANGE = 3
const WHOLE_TABLE: DBCoreKeyRange = { type: WHOLE_RANGE, lower: undefined, upper: undefined }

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

/**
 * True when the transaction reaches the index. It does not inside the upgrades of versions from before the
 * index, which write messages before the index table exists; the index is built from all messages after them.
 */
function reachesIndex(transaction: DBCoreTransaction): boolean {
  const stores = (transaction as Partial<IDBTransaction>).objectStoreNames
  return stores !== undefined && stores.contains(SEARCH_TERMS_TABLE) && stores.contains(SEARCH_CHANGES_TABLE)
}

/** A write of the index; the message write before it must not stand without it. */
async function mutateIndex(table: DBCoreTable, request: DBCoreMutateRequest): Promise<DBCoreMutateResponse> {
  const response = await table.mutate(request)
  if (response.numFailures > 0) throw Object.values(response.failures)[0]
  return response
}

function coreRows(table: DBCoreTable, trans: DBCoreTransaction): TermRows {
  return {
    get: (keys) => table.getMany({ trans, keys }) as Promise<Array<SearchTermRow | undefined>>,
    put: async (rows) => void (await mutateIndex(table, { type: 'put', trans, values: rows })),
    delete: async (keys) => void (await mutateIndex(table, { type: 'delete', trans, keys })),
  }
}

interface IndexTables {
  terms: DBCoreTable
  changes: DBCoreTable
}

/** Folds every pending record into the rows and removes them. */
async function foldPendingChanges(index: IndexTables, trans: DBCoreTransaction): Promise<void> {
  const query = { index: index.changes.schema.primaryKey, range: WHOLE_TABLE }
  const pending = (await index.changes.query({ trans, values: true, query })).result as PendingSearchChanges[]
  const changes = new CountChanges()
  for (const record of pending) changes.addRows(record.rows)
  await applyCountChanges(coreRows(index.terms, trans), changes)
  await mutateIndex(index.changes, { type: 'deleteRange', trans, range: query.range })
}

/** Stores the changes as one pending record; the write that stores every so many folds them all into the rows. */
async function recordChanges(index: IndexTables, trans: DBCoreTransaction, changes: CountChanges): Promise<void> {
  const rows = changes.rows()
  if (rows.length === 0) return
  const pending: PendingSearchChanges = { rows }
  const { lastResult: seq } = await mutateIndex(index.changes, { type: 'add', trans, values: [pending] })
  if (seq % FOLD_EVERY === 0) await foldPendingChanges(index, trans)
}

function succeeded<T>(items: readonly T[], response: DBCoreMutateResponse): T[] {
  return items.filter((_item, position) => !(position in response.failures))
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

/** The count changes of a finished write: the records it replaced or removed out, the records it stored in. */
function countChangesOf(
  request: DBCoreMutateRequest,
  before: Array<MessageRecord | undefined>,
  response: DBCoreMutateResponse,
): CountChanges {
  const changes = new CountChanges()
  if (request.type === 'deleteRange') return changes.add(present(before), -1)
  changes.add(present(succeeded(before, response)), -1)
  if (request.type !== 'delete') changes.add(succeeded(request.values as MessageRecord[], response), 1)
  return changes
}

async function mutateWithIndex(
  messages: DBCoreTable,
  index: IndexTables,
  request: DBCoreMutateRequest,
): Promise<DBCoreMutateResponse> {
  const { trans } = request
  if (!reachesIndex(trans) || leavesIndexAlone(request)) return messages.mutate(request)
  const clearsAll = request.type === 'deleteRange' && request.range.type === WHOLE_RANGE
  const before = clearsAll ? [] : await recordsBefore(messages, request)
  const response = await messages.mutate(request)
  try {
    if (clearsAll) {
      await mutateIndex(index.terms, { type: 'deleteRange', trans, range: request.range })
      await mutateIndex(index.changes, { type: 'deleteRange', trans, range: request.range })
    } else {
      await recordChanges(index, trans, countChangesOf(request, before, response))
    }
  } catch (error) {
    // The message write has happened in this transaction; undo it with the index's.
    trans.abort()
    throw error
  }
  return response
}

function holdsIndexTables(core: DBCore): boolean {
  const names = core.schema.tables.map((table) => table.name)
  return names.includes(SEARCH_TERMS_TABLE) && names.includes(SEARCH_CHANGES_TABLE)
}

export const searchIndexMiddleware: Middleware<DBCore> = {
  stack: 'dbcore',
  name: 'searchIndex',
  // Beneath Dexie's own layers, right on IndexedDB: the index rows are written straight into the transaction,
  // with no Dexie zone needed around the awaits in between.
  level: -10,
  create(down) {
    // The upgrades of versions before the index see a database without its table.
    if (!holdsIndexTables(down)) return down
    return {
      ...down,
      // A write to the messages also writes the index, so its transaction must reach the index tables.
      transaction(stores, mode, options) {
        const reach =
          mode === 'readwrite' && stores.includes(MESSAGES_TABLE)
            ? [...new Set([...stores, SEARCH_TERMS_TABLE, SEARCH_CHANGES_TABLE])]
            : stores
        return down.transaction(reach, mode, options)
      },
      table(name) {
        const table = down.table(name)
        if (name !== MESSAGES_TABLE) return table
        const index = { terms: down.table(SEARCH_TERMS_TABLE), changes: down.table(SEARCH_CHANGES_TABLE) }
        return { ...table, mutate: (request) => mutateWithIndex(table, index, request) }
      },
    }
  },
}
