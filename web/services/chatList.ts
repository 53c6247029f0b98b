// The conversation list of "ChatDatabase", kept beside its table in a few large records. Every record that
// IndexedDB reads has a fixed cost, which for ten thousand conversations read one record each far outweighs the
// bytes; read as a few dozen pages (the conversations spread over them by a hash of the id), the same list takes
// a fraction of the time. The pages follow every write to the table in the write's own transaction (see
// derivedTables.ts): a write stores what it changed as one pending record, and every so many writes fold the
// pending records into the pages.
import type {
  DBCore,
  DBCoreMutateRequest,
  DBCoreMutateResponse,
  DBCoreTable,
  DBCoreTransaction,
  Middleware,
  Table,
  Transaction,
} from 'dexie'
import {
  addPending,
  clearAll,
  holdsTables,
  isWholeTable,
  mutateAll,
  reachesTables,
  readAll,
  spreadOver,
  succeeded,
  widenWrites,
  withDerivedWrite,
} from './derivedTables'
import type { ChatRecord } from './records'

const CHATS_TABLE = 'chats'
const CHAT_PAGES_TABLE = 'chatPages'
const CHAT_CHANGES_TABLE = 'chatChanges'
const LIST_TABLES = [CHAT_PAGES_TABLE, CHAT_CHANGES_TABLE]
export const CHAT_LIST_TABLES = { [CHAT_PAGES_TABLE]: 'page', [CHAT_CHANGES_TABLE]: '++seq' }
/** Few pages, so a listing reads few records; enough that a fold rewrites only a small share of the list. */
const PAGE_COUNT = 32

export interface ChatPage {
  page: number
  chats: Map<string, ChatRecord>
}

/** What one write did to the table, not yet folded into the pages. */
export interface PendingChatChanges {
  seq?: number
  stored: ChatRecord[]
  removed: string[]
}

export type ChatPageTable = Table<ChatPage, number>
export type ChatChangeTable = Table<PendingChatChanges, number>

function pageOf(id: string): number {
  return spreadOver(String(id), PAGE_COUNT)
}

/** The records as the pending changes leave them, by id: a record, or null for one removed. */
function latestById(pending: readonly PendingChatChanges[]): Map<string, ChatRecord | null> {
  const latest = new Map<string, ChatRecord | null>()
  for (const changes of pending) {
    for (const record of changes.stored) latest.set(record.id, record)
    for (const id of changes.removed) latest.set(id, null)
  }
  return latest
}

/** Folds every pending record into the pages and removes them. */
async function foldPendingChats(pages: DBCoreTable, changes: DBCoreTable, trans: DBCoreTransaction): Promise<void> {
  const latest = latestById(await readAll<PendingChatChanges>(changes, trans))
  const touched = [...new Set([...latest.keys()].map(pageOf))]
  const stored = (await pages.getMany({ trans, keys: touched })) as Array<ChatPage | undefined>
  const written = touched.map((page, position): ChatPage => ({ page, chats: stored[position]?.chats ?? new Map() }))
  const byPage = new Map(written.map((page) => [page.page, page]))
  for (const [id, record] of latest) {
    const { chats } = byPage.get(pageOf(id))!
    if (record) chats.set(id, record)
    else chats.delete(id)
  }
  await mutateAll(pages, { type: 'put', trans, values: written })
  await clearAll(changes, trans)
}

/** What a write changes in the list, once it has run. */
function listChangesOf(request: DBCoreMutateRequest, removedInRange: string[], response: DBCoreMutateResponse): PendingChatChanges {
  if (request.type === 'delete') return { stored: [], removed: succeeded(request.keys as string[], response) }
  if (request.type === 'deleteRange') return { stored: [], removed: removedInRange }
  return { stored: succeeded(request.values as ChatRecord[], response), removed: [] }
}

async function mutateWithList(
  chats: DBCoreTable,
  pages: DBCoreTable,
  changes: DBCoreTable,
  request: DBCoreMutateRequest,
): Promise<DBCoreMutateResponse> {
  const { trans } = request
  if (!reachesTables(trans, LIST_TABLES)) return chats.mutate(request)
  if (request.type === 'deleteRange' && isWholeTable(request.range)) {
    return withDerivedWrite(trans, () => chats.mutate(request), async () => {
      await clearAll(pages, trans)
      await clearAll(changes, trans)
    })
  }
  const query = request.type === 'deleteRange' ? { index: chats.schema.primaryKey, range: request.range } : undefined
  const removedInRange = query ? ((await chats.query({ trans, query })).result as string[]) : []
  return withDerivedWrite(trans, () => chats.mutate(request), async (response) => {
    const pending = listChangesOf(request, removedInRange, response)
    if (pending.stored.length + pending.removed.length === 0) return
    await addPending(changes, trans, pending, () => foldPendingChats(pages, changes, trans))
  })
}

export const chatListMiddleware: Middleware<DBCore> = {
  stack: 'dbcore',
  name: 'chatList',
  // Beneath Dexie's own layers, right on IndexedDB, like the search index of the messages.
  level: -10,
  create(down) {
    if (!holdsTables(down, LIST_TABLES)) return down
    return {
      ...down,
      transaction: widenWrites(down, CHATS_TABLE, LIST_TABLES),
      table(name) {
        const table = down.table(name)
        if (name !== CHATS_TABLE) return table
        const pages = down.table(CHAT_PAGES_TABLE)
        const changes = down.table(CHAT_CHANGES_TABLE)
        return { ...table, mutate: (request) => mutateWithList(table, pages, changes, request) }
      },
    }
  },
}

/** True for a value that IndexedDB can index: records whose `updated` is not one are missing from its index. */
function isIndexable(value: unknown): boolean {
  if (typeof value === 'number') return !Number.isNaN(value)
  try {
    indexedDB.cmp(value, value)
    return true
  } catch {
    return false
  }
}

/** IndexedDB's own order of keys. */
function compareKeys(a: unknown, b: unknown): number {
  return typeof a === 'number' && typeof b === 'number' ? a - b : indexedDB.cmp(a, b)
}

/**
 * Every conversation, in the order of the `updated` index walked backwards: newest `updated` first, equal times
 * by descending id, and no record whose `updated` the index leaves out. Must run inside one transaction over
 * both tables, so that the pages and the pending changes belong together.
 */
export async function readChatList(pages: ChatPageTable, changes: ChatChangeTable): Promise<ChatRecord[]> {
  const [stored, pending] = await Promise.all([pages.toArray(), changes.toArray()])
  const byId = new Map<string, ChatRecord>()
  for (const page of stored) for (const [id, record] of page.chats) byId.set(id, record)
  for (const [id, record] of latestById(pending)) {
    if (record) byId.set(id, record)
    else byId.delete(id)
  }
  return [...byId.values()]
    .filter((record) => isIndexable(record.updated))
    .sort((a, b) => compareKeys(b.updated, a.updated) || compareKeys(b.id, a.id))
}

/** The upgrade step that writes the pages of the stored conversations. */
export async function buildChatList(transaction: Transaction): Promise<void> {
  const pages = new Map<number, ChatPage>()
  for (const record of await transaction.table<ChatRecord, string>(CHATS_TABLE).toArray()) {
    const page = pageOf(record.id)
    if (!pages.has(page)) pages.set(page, { page, chats: new Map() })
    pages.get(page)!.chats.set(record.id, record)
  }
  await transaction.table<ChatPage, number>(CHAT_PAGES_TABLE).bulkPut([...pages.values()])
}
