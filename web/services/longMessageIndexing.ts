// Counts the terms of long messages after their writes (see isCountedLater): a few hundred thousand rows written
// within the write would hold every other message write for as long. A message's terms go a slice at a time, each
// in a short transaction of its own that checks the message was not written again since; a search reads the
// message itself until its last slice is counted.
import type Dexie from 'dexie'
import { nextTurn } from '@/lib/nextTurn'
import type { MessageRecord } from './records'
import {
  applyCountChanges,
  CountChanges,
  SEARCH_CHANGES_TABLE,
  SEARCH_STATE_TABLE,
  SEARCH_TERMS_TABLE,
  SEARCH_UNINDEXED_TABLE,
  tableRows,
  type SearchUnindexedTable,
  type UnindexedMessage,
} from './searchIndex'
import { messageTermsInSlices, type SearchTerm } from './searchTerms'

/** Terms counted in one transaction: a fraction of a second of holding off message writes. */
const TERMS_PER_TRANSACTION = 1_000

export interface LongMessageCounting {
  current(): boolean
  /** Terms about to be counted, before their transaction ends. */
  counting(terms: readonly SearchTerm[]): void
}

/** Counts the terms of every long message waiting, one after another. */
export async function countLongMessages(store: Dexie, counting: LongMessageCounting): Promise<void> {
  const unindexed: SearchUnindexedTable = store.table(SEARCH_UNINDEXED_TABLE)
  while (counting.current()) {
    const waiting = (await unindexed.toArray()).find((entry) => entry.stamp !== undefined)
    if (!waiting) return
    const record = await store.table<MessageRecord, string>('messages').get(waiting.id)
    const terms = record ? [...(await messageTermsInSlices(record, nextTurn))] : []
    await countTerms(store, waiting, terms, counting)
  }
}

/** Counts the message's terms from where its entry says, until they are all counted or the message is written again. */
async function countTerms(store: Dexie, entry: UnindexedMessage, terms: readonly SearchTerm[], counting: LongMessageCounting): Promise<void> {
  const tables = [SEARCH_TERMS_TABLE, SEARCH_CHANGES_TABLE, SEARCH_STATE_TABLE, SEARCH_UNINDEXED_TABLE]
  for (let counted = entry.termsCounted ?? 0; counting.current(); ) {
    const slice = terms.slice(counted, counted + TERMS_PER_TRANSACTION)
    const more = await store.transaction('rw', tables, async (transaction) => {
      const unindexed: SearchUnindexedTable = transaction.table(SEARCH_UNINDEXED_TABLE)
      const now = await unindexed.get(entry.id)
      // Written again (or removed) since: the entry of the later write is counted afresh.
      if (!now || now.stamp !== entry.stamp || now.termsCounted !== counted) return false
      counting.counting(slice)
      await applyCountChanges(tableRows(transaction.table(SEARCH_TERMS_TABLE)), new CountChanges().addTerms(entry.chatId, slice, 1))
      counted += slice.length
      if (counted >= terms.length) {
        await unindexed.delete(entry.id)
        return false
      }
      await unindexed.put({ ...now, termsCounted: counted })
      return true
    })
    if (!more) return
    await nextTurn()
  }
}
