// Support for tables derived from another table of the same database and kept in step with it by a layer of
// Dexie's database core: the layer widens every read-write transaction on the source table to the derived
// tables, and a write's changes are stored as one pending record in the same transaction; every so many writes
// fold all pending records into the derived tables at once.
import type { DBCore, DBCoreKeyRange, DBCoreMutateRequest, DBCoreMutateResponse, DBCoreTable, DBCoreTransaction } from 'dexie'

/** DBCoreRangeType.Any: the whole table, as a clear asks for. */
const WHOLE_RANGE = 3
export const WHOLE_TABLE: DBCoreKeyRange = { type: WHOLE_RANGE, lower: undefined, upper: undefined }

/** The pending records at which the write that stores the last of them folds them all. */
export const FOLD_EVERY = 16

/** One of `count` buckets for the text, by FNV-1a over its code units: spreads any kind of id evenly, UUIDs or not. */
export function spreadOver(text: string, count: number): number {
  let hash = 0x811c9dc5
  for (let index = 0; index < text.length; index += 1) {
    hash ^= text.charCodeAt(index)
    hash = Math.imul(hash, 0x01000193)
  }
  return (hash >>> 0) % count
}

export function isWholeTable(range: DBCoreKeyRange): boolean {
  return range.type === WHOLE_RANGE
}

/** True when the database (at the version being opened or upgraded to) has all the tables. */
export function holdsTables(core: DBCore, names: readonly string[]): boolean {
  const held = new Set(core.schema.tables.map((table) => table.name))
  return names.every((name) => held.has(name))
}

/**
 * True when the transaction reaches all the tables. It does not inside the upgrades of versions from before the
 * derived tables, which may write the source table before they exist; the upgrade that adds them builds them.
 */
export function reachesTables(transaction: DBCoreTransaction, names: readonly string[]): boolean {
  const stores = (transaction as Partial<IDBTransaction>).objectStoreNames
  return stores !== undefined && names.every((name) => stores.contains(name))
}

/** The transaction of the core beneath, widened to the derived tables whenever it may write the source table. */
export function widenWrites(down: DBCore, source: string, derived: readonly string[]): DBCore['transaction'] {
  return (stores, mode, options) =>
    down.transaction(mode === 'readwrite' && stores.includes(source) ? [...new Set([...stores, ...derived])] : stores, mode, options)
}

/** A write that must not fail part-way: any failed operation fails it. */
export async function mutateAll(table: DBCoreTable, request: DBCoreMutateRequest): Promise<DBCoreMutateResponse> {
  const response = await table.mutate(request)
  if (response.numFailures > 0) throw Object.values(response.failures)[0]
  return response
}

export async function readAll<T>(table: DBCoreTable, trans: DBCoreTransaction): Promise<T[]> {
  const query = { index: table.schema.primaryKey, range: WHOLE_TABLE }
  return (await table.query({ trans, values: true, query })).result as T[]
}

export function clearAll(table: DBCoreTable, trans: DBCoreTransaction): Promise<DBCoreMutateResponse> {
  return mutateAll(table, { type: 'deleteRange', trans, range: WHOLE_TABLE })
}

/** The operations of a write that succeeded. */
export function succeeded<T>(items: readonly T[], response: DBCoreMutateResponse): T[] {
  return items.filter((_item, position) => !(position in response.failures))
}

/**
 * Stores one pending record (in a table keyed '++seq'); the write that stores every FOLD_EVERY-th one folds them
 * all, which the fold must do by reading every pending record, applying them in order and clearing the table.
 */
export async function addPending<T>(
  pending: DBCoreTable,
  trans: DBCoreTransaction,
  record: T,
  fold: () => Promise<void>,
): Promise<void> {
  const { lastResult: seq } = await mutateAll(pending, { type: 'add', trans, values: [record] })
  if (seq % FOLD_EVERY === 0) await fold()
}

/**
 * Runs the source write and then the derived tables' part of it; when that part fails, the transaction is
 * aborted so the source write does not stand without it.
 */
export async function withDerivedWrite(
  trans: DBCoreTransaction,
  write: () => Promise<DBCoreMutateResponse>,
  follow: (response: DBCoreMutateResponse) => Promise<void>,
): Promise<DBCoreMutateResponse> {
  const response = await write()
  try {
    await follow(response)
  } catch (error) {
    trans.abort()
    throw error
  }
  return response
}
