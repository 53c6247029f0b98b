import type { Table } from 'dexie'
import type { MessageRecord } from './records'

/**
 * Reads every message in pages along the primary key, each page in one bulk read, and hands each page to the
 * visitor before reading the next: far faster than a cursor or one query per conversation, and it never holds
 * more than one page in memory.
 */
export async function forEachMessagePage(
  messages: Table<MessageRecord, string>,
  pageSize: number,
  visit: (page: MessageRecord[], last: boolean) => void | Promise<void>,
): Promise<void> {
  let lastId: string | undefined
  for (;;) {
    const page = await (lastId === undefined ? messages.orderBy(':id') : messages.where(':id').above(lastId))
      .limit(pageSize)
      .toArray()
    const last = page.length < pageSize
    await visit(page, last)
    if (last) return
    lastId = page[page.length - 1].id
  }
}
