// A history as a release before the search index stored it: the conversations, and the messages in a
// "MessageDatabase" of version 4 (IndexedDB version 40). Written from a document of the page's origin where the
// page itself does not run (such as /logo.svg); the page's next start upgrades the messages and indexes them.
import type { Page } from 'playwright-core'

export interface HistoryBatch {
  chats: object[]
  messages: object[]
}

/** Runs in the page: "MessageDatabase" made anew at version 4, empty. */
export async function createEarlierMessageStore(): Promise<void> {
  const request = <T>(opening: IDBRequest<T>) =>
    new Promise<T>((resolve, reject) => {
      opening.onsuccess = () => resolve(opening.result)
      opening.onerror = () => reject(opening.error)
    })
  await request(indexedDB.deleteDatabase('MessageDatabase'))
  const opening = indexedDB.open('MessageDatabase', 40)
  opening.onupgradeneeded = () => {
    const store = opening.result.createObjectStore('messages', { keyPath: 'id' })
    for (const field of ['chatId', 'role', 'timestamp']) store.createIndex(field, field)
    store.createIndex('[chatId+timestamp]', ['chatId', 'timestamp'])
  }
  ;(await request(opening)).close()
}

/** Runs in the page: one batch of records, each table in one transaction. */
export async function writeBatch(batch: HistoryBatch): Promise<void> {
  const open = (name: string) =>
    new Promise<IDBDatabase>((resolve, reject) => {
      const opening = indexedDB.open(name)
      opening.onsuccess = () => resolve(opening.result)
      opening.onerror = () => reject(opening.error)
    })
  const write = async (name: string, store: string, records: object[]) => {
    const database = await open(name)
    await new Promise<void>((resolve, reject) => {
      const transaction = database.transaction(store, 'readwrite')
      for (const record of records) transaction.objectStore(store).put(record)
      transaction.oncomplete = () => resolve()
      transaction.onerror = () => reject(transaction.error)
    })
    database.close()
  }
  await Promise.all([write('ChatDatabase', 'chats', batch.chats), write('MessageDatabase', 'messages', batch.messages)])
}

/** Runs in the page: whether the page has made its store of conversations, which the history is written into. */
export async function hasConversationStore(): Promise<boolean> {
  return (await indexedDB.databases()).some((database) => database.name === 'ChatDatabase')
}

/** Runs in the page: when the message store says every stored message is indexed, the page's time; else undefined. */
export async function searchIndexCompleteAt(): Promise<number | undefined> {
  const opened = indexedDB.open('MessageDatabase')
  const database = await new Promise<IDBDatabase>((resolve, reject) => {
    opened.onsuccess = () => resolve(opened.result)
    opened.onerror = () => reject(opened.error)
  })
  try {
    if (!database.objectStoreNames.contains('searchState')) return undefined
    const reading = database.transaction('searchState').objectStore('searchState').get('index')
    const state = await new Promise<{ indexedShards: number } | undefined>((resolve, reject) => {
      reading.onsuccess = () => resolve(reading.result)
      reading.onerror = () => reject(reading.error)
    })
    return (state?.indexedShards ?? 0) >= 64 ? performance.now() : undefined
  } finally {
    database.close()
  }
}

/** Stores the history batch by batch; the page has made "ChatDatabase" at an earlier start. */
export async function storeEarlierHistory(page: Page, batches: Iterable<HistoryBatch>): Promise<void> {
  await page.evaluate(createEarlierMessageStore)
  for (const batch of batches) await page.evaluate(writeBatch, batch)
}
