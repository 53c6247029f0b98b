// Test support: every test starts from empty databases that were never opened before.
import { vi } from 'vitest'
import { chatDatabase } from './chatDatabase'
import { imageDatabase } from './imageDatabase'
import { messageDatabase } from './messageDatabase'
import { isArriving, shardOf } from './searchIndex'
import { messageTerms } from './searchTerms'

export const databases = [chatDatabase, messageDatabase, imageDatabase] as const

/** Deletes the three databases; the shared instances open them again, newly created, on their next use. */
export async function resetDatabases(): Promise<void> {
  await Promise.all(databases.map((database) => database.delete({ disableAutoOpen: false })))
}

/** Collects the console lines of one kind as texts (the logged values joined with spaces). */
export function captureConsole(kind: 'log' | 'warn' | 'error'): string[] {
  const lines: string[] = []
  vi.spyOn(console, kind).mockImplementation((...values: unknown[]) => {
    lines.push(values.map((value) => (typeof value === 'string' || value instanceof Error ? String(value) : JSON.stringify(value))).join(' '))
  })
  return lines
}

/**
 * The search index's counts ("term conversation" -> count: the rows with the pending changes added), and the
 * counts that the stored messages call for; equal when the index agrees with the messages. Every row must also
 * be non-empty and in its conversation's shard.
 */
export async function searchIndexAndMessageCounts(): Promise<{ indexed: Map<string, number>; expected: Map<string, number> }> {
  const indexed = new Map<string, number>()
  const add = (into: Map<string, number>, key: string, count: number) => {
    const total = (into.get(key) ?? 0) + count
    if (total === 0) into.delete(key)
    else into.set(key, total)
  }
  const pending = (await messageDatabase.searchChanges.toArray()).flatMap((record) => record.rows)
  for (const row of [...(await messageDatabase.searchTerms.toArray()), ...pending]) {
    if (row.chats.size === 0) indexed.set(`empty row ${row.term}`, 0)
    for (const [chatId, count] of row.chats) {
      add(indexed, `${row.term} ${chatId}`, count)
      if (shardOf(chatId) !== row.shard) indexed.set(`misplaced ${row.term} ${chatId}`, row.shard)
    }
  }
  const expected = new Map<string, number>()
  for (const record of await messageDatabase.messages.toArray()) {
    if (isArriving(record)) continue
    for (const term of messageTerms(record)) add(expected, `${term} ${record.chatId}`, 1)
  }
  return { indexed, expected }
}

/**
 * Makes the storage refuse the next write (add, put or delete) into the given table, as a full disk would, while
 * the writes before it in the same transaction go through. `storageWorksAgain` ends it.
 */
export function failNextWriteInto(table: string): void {
  let failed = false
  for (const method of ['add', 'put', 'delete'] as const) {
    const real = IDBObjectStore.prototype[method]
    vi.spyOn(IDBObjectStore.prototype, method).mockImplementation(function (this: IDBObjectStore, ...args: unknown[]) {
      if (this.name === table && !failed) {
        failed = true
        throw new DOMException('disk full', 'QuotaExceededError')
      }
      return (real as (...values: unknown[]) => IDBRequest).apply(this, args)
    })
  }
}

export function storageWorksAgain(): void {
  for (const method of ['add', 'put', 'delete'] as const) vi.mocked(IDBObjectStore.prototype[method]).mockRestore()
}
