import Dexie, { type Table, type Transaction } from 'dexie'
import { chatDatabase } from './chatDatabase'
import { contentSourceText, lastMessagePreview } from './contentPreview'
import { forEachMessagePage } from './messagePages'
import type { MessageContent, MessageRecord } from './records'
import {
  chatsHoldingAnyTerm,
  chatsHoldingTerms,
  INDEX_COMPLETE,
  INDEX_TO_BUILD,
  indexShard,
  SEARCH_INDEX_TABLES,
  SEARCH_STATE_KEY,
  SEARCH_STATE_TABLE,
  SEARCH_STATE_TABLES,
  SEARCH_TERMS_TABLE,
  shardOf,
  SHARD_COUNT,
  storedWords,
  tableRows,
  type SearchChangeTable,
  type SearchStateTable,
  type SearchTermTable,
} from './searchIndex'
import { searchIndexMiddleware } from './searchIndexMiddleware'
import { SearchVocabulary } from './searchVocabulary'
import { storedDataRevisionMiddleware } from './storedDataRevision'
import { fitsInOneWord, LONG_WORD_TERM, messageMatches, queryTerms } from './searchTerms'

const MESSAGE_SCHEMA = { messages: 'id, chatId, role, timestamp, [chatId+timestamp]' }
/** Records read per step of a full scan: large enough to amortise each read, small enough to bound memory. */
const SCAN_PAGE_SIZE = 2000
/** Conversations whose messages are read together when a search checks its candidates. */
const CHATS_PER_CHECK_READ = 32
/** Past this many conversations to read, one pass over all messages costs less than reading them one by one. */
const CHATS_READ_ONE_BY_ONE = 500

/** The conversations among those asked about whose messages hold a query, and whether the index is still being built. */
export interface MessageSearchAnswer {
  chatIds: Set<string>
  indexing: boolean
}

/**
 * Splits an old "provider:model" text. Provider keys never hold ":" while model ids often do
 * ("llama3:8b"), so the split is at the first ":".
 */
function splitProviderModel(text: string): { provider: string; model: string } {
  const separator = text.indexOf(':')
  return { provider: text.slice(0, separator), model: text.slice(separator + 1) }
}

async function moveProviderOutOfModel(transaction: Transaction): Promise<void> {
  console.log('升级消息数据库到版本3，添加供应商字段支持并迁移数据')
  const messages = transaction.table<MessageRecord, string>('messages')
  for (const record of await messages.toArray()) {
    if (typeof record.model !== 'string' || !record.model.includes(':')) continue
    const { provider, model } = splitProviderModel(record.model)
    await messages.update(record.id, { provider, model })
    console.log(`迁移消息 ${record.id}: ${record.model} -> model: ${model}, provider: ${provider}`)
  }
}

/** True for content that a stored update must reflect in the conversation's preview. */
function carriesContent(content: MessageContent | undefined): boolean {
  if (content === undefined || content === null) return false
  return typeof content !== 'string' || content !== ''
}

/**
 * The messages, table `messages` of "MessageDatabase"; keeps each conversation's count and preview current. The
 * search index (table `searchTerms`) follows every write to the messages, whichever operation makes it, in the
 * write's own transaction (see searchIndexMiddleware.ts).
 */
export class MessageDatabase extends Dexie {
  messages!: Table<MessageRecord, string>
  searchTerms!: SearchTermTable
  searchChanges!: SearchChangeTable
  searchState!: SearchStateTable

  /** The pending statistics refresh of each conversation; refreshes of one conversation run one after another. */
  private readonly statsRefreshes = new Map<string, Promise<void>>()
  readonly vocabulary = new SearchVocabulary()
  /** Conversations written while their shard was not indexed yet, for the indexing to take along. */
  private readonly writtenWhileIndexing = new Set<string>()
  private indexing: Promise<void> = Promise.resolve()
  private indexingShards = false
  /** Counts the openings of the store; an indexing begun at an earlier one stops. */
  private openings = 0
  /** The searches running now; the indexing waits for them, so that a search does not wait for a shard. */
  private searches = 0
  private searchesEnded: Promise<void> = Promise.resolve()
  private endSearches: () => void = () => {}

  constructor() {
    super('MessageDatabase')
    this.use(storedDataRevisionMiddleware)
    this.use(
      searchIndexMiddleware({
        termsWritten: (terms) => this.vocabulary.note(terms),
        cleared: () => this.vocabulary.forget(),
        unindexedWrite: (chatIds) => {
          for (const chatId of chatIds) this.writtenWhileIndexing.add(chatId)
        },
      }),
    )
    this.version(1).stores(MESSAGE_SCHEMA)
    this.version(2)
      .stores(MESSAGE_SCHEMA)
      .upgrade(() => {})
    this.version(3).stores(MESSAGE_SCHEMA).upgrade(moveProviderOutOfModel)
    this.version(4)
      .stores(MESSAGE_SCHEMA)
      .upgrade(() => {
        console.log('升级消息数据库到版本4，添加MCP Tools字段支持')
      })
    // Version 5 held an index of units and pairs alone; version 6 adds the words and indexes the stored messages
    // after the store opens (see searchIndex.ts), so that an upgrade from either keeps the page usable meanwhile.
    this.version(5).stores({ ...MESSAGE_SCHEMA, ...SEARCH_INDEX_TABLES })
    this.version(6)
      .stores({ ...MESSAGE_SCHEMA, ...SEARCH_INDEX_TABLES, ...SEARCH_STATE_TABLES })
      .upgrade(async (transaction) => {
        await Promise.all([transaction.table('searchTerms').clear(), transaction.table('searchChanges').clear()])
        await transaction.table('searchState').put(INDEX_TO_BUILD)
      })
    this.on('populate', (transaction) => {
      void transaction.table('searchState').put(INDEX_COMPLETE)
    })
    // At every opening (sticky), without holding it up: the indexing waits for the store to be open.
    this.on(
      'ready',
      () => {
        this.vocabulary.forget()
        const opening = (this.openings += 1)
        const current = () => opening === this.openings && this.isOpen()
        this.indexing = this.indexStoredMessages(current).catch((error) => {
          // Closing or deleting the store ends the indexing; the next opening takes it up where it stopped.
          if (current()) console.error('[MessageDatabase] 建立搜索索引失败:', error)
        })
      },
      true,
    )
  }

  /** True while the messages of an earlier release are being indexed, as far as this page knows. */
  get isIndexing(): boolean {
    return this.indexingShards
  }

  /** Settles once the stored messages are indexed (at once when they were), for tests and measurements. */
  async searchIndexReady(): Promise<void> {
    await this.open()
    await this.indexing
  }

  private async indexedShards(): Promise<number> {
    return (await this.searchState.get(SEARCH_STATE_KEY))?.indexedShards ?? 0
  }

  /**
   * Indexes the messages of an earlier release, one shard after another, each in one transaction that also holds
   * off message writes: it reads the shard's conversations' messages, writes their rows and counts the shard done.
   */
  private async indexStoredMessages(current: () => boolean): Promise<void> {
    if ((await this.indexedShards()) >= SHARD_COUNT) return
    this.indexingShards = true
    try {
      await this.indexShards(current)
    } finally {
      this.indexingShards = false
    }
  }

  private async indexShards(current: () => boolean): Promise<void> {
    const chatIds = (await this.messages.orderBy('chatId').uniqueKeys()) as string[]
    const tables = [this.messages, this.searchTerms, this.searchChanges, this.searchState]
    while (current()) {
      await this.searchesEnded
      const done = await this.transaction('rw', tables, async (transaction) => {
        // The transaction's own tables: the work continues after waits that Dexie's zones do not follow.
        const state: SearchStateTable = transaction.table(SEARCH_STATE_TABLE)
        const shard = (await state.get(SEARCH_STATE_KEY))?.indexedShards ?? 0
        if (shard >= SHARD_COUNT) return true
        const ofShard = [...new Set([...chatIds, ...this.writtenWhileIndexing])].filter((chatId) => shardOf(chatId) === shard)
        const messages: Table<MessageRecord, string> = transaction.table('messages')
        // One bulk read per conversation: far faster than one cursor walking the index for all of them.
        const records = (await Promise.all(ofShard.map((chatId) => messages.where('chatId').equals(chatId).toArray()))).flat()
        // A write, which no cache answers in memory: the transaction stays alive while the page's thread is free.
        const pause = () => state.put({ key: SEARCH_STATE_KEY, indexedShards: shard })
        this.vocabulary.note(await indexShard(tableRows(transaction.table(SEARCH_TERMS_TABLE)), records, shard, pause))
        await state.put({ key: SEARCH_STATE_KEY, indexedShards: shard + 1 })
        return false
      })
      if (done) {
        this.writtenWhileIndexing.clear()
        return
      }
    }
  }

  /** The conversation's messages through the [chatId+timestamp] index: by time, equal times by id. */
  private chatMessages(chatId: string) {
    return this.messages.where('[chatId+timestamp]').between([chatId, Dexie.minKey], [chatId, Dexie.maxKey])
  }

  /**
   * Inserts or replaces the record and refreshes its conversation's statistics; answers the stored record.
   * A new message never sorts before its conversation's latest one: one stored in the same millisecond as the
   * latest (a question and its answer placeholder usually are) or earlier gets the latest time + 1, so the
   * conversation's order is the order of insertion. The time check and the write are one transaction.
   */
  async addMessage(record: MessageRecord): Promise<MessageRecord> {
    const stored = await this.transaction('rw', this.messages, async () => {
      if (await this.messages.get(record.id)) {
        await this.messages.put(record)
        return record
      }
      // Known to be new within this transaction: an add spares the search index a reading of the record it replaces.
      const placed = await this.placeAfterLatest(record)
      await this.messages.add(placed)
      return placed
    })
    await this.maintainChatStats(stored.chatId)
    return stored
  }

  private async placeAfterLatest(record: MessageRecord): Promise<MessageRecord> {
    const latest = await this.chatMessages(record.chatId).last()
    if (!latest || record.timestamp > latest.timestamp) return record
    return { ...record, timestamp: latest.timestamp + 1 }
  }

  getMessage(id: string): Promise<MessageRecord | undefined> {
    return this.messages.get(id)
  }

  /** The conversation's messages in their order: ascending `timestamp`, equal timestamps in ascending `id`. */
  getChatMessages(chatId: string): Promise<MessageRecord[]> {
    return this.chatMessages(chatId).toArray()
  }

  /** Writes the changes into the stored record; answers false when there is no record with this id. */
  async updateMessage(id: string, changes: Partial<MessageRecord>): Promise<boolean> {
    // Dexie counts only records that changed, so a count of 0 may also mean that nothing was different.
    const updated = await this.messages.update(id, changes)
    if (!carriesContent(changes.content)) return updated > 0 || (await this.messages.get(id)) !== undefined
    const record = await this.messages.get(id)
    if (record) await this.maintainChatStats(record.chatId)
    return record !== undefined
  }

  async deleteMessage(id: string): Promise<void> {
    const record = await this.messages.get(id)
    if (!record) return
    await this.messages.delete(id)
    await this.maintainChatStats(record.chatId)
  }

  /** Removes the given messages of one conversation in one transaction (all or none), then refreshes its statistics. */
  async deleteMessages(chatId: string, ids: string[]): Promise<void> {
    await this.transaction('rw', this.messages, () => this.messages.bulkDelete(ids))
    await this.maintainChatStats(chatId)
  }

  /**
   * Removes every message of the conversation in one transaction. The figures that follow (count 0, preview "")
   * are written through the same chain as every other refresh, so a refresh still pending from an earlier write
   * cannot overwrite them with the old count afterwards.
   */
  async deleteChatMessages(chatId: string): Promise<void> {
    await this.messages.where('chatId').equals(chatId).delete()
    await this.maintainChatStats(chatId)
  }

  /**
   * The conversations among `among` that hold a message matching the query (trimmed, lower-cased, not blank).
   * The index settles a query of one or two units, and a query without white space through the words that
   * contain it; what it cannot settle (a query with white space, words past the length limit) it narrows down
   * to candidates whose messages are read. Conversations of shards not indexed yet have their messages read.
   */
  async chatIdsHolding(query: string, among: ReadonlySet<string>): Promise<MessageSearchAnswer> {
    if (this.searches === 0) this.searchesEnded = new Promise((resolve) => (this.endSearches = resolve))
    this.searches += 1
    try {
      return await this.searchMessages(query, among)
    } finally {
      this.searches -= 1
      if (this.searches === 0) this.endSearches()
    }
  }

  private async searchMessages(query: string, among: ReadonlySet<string>): Promise<MessageSearchAnswer> {
    const { terms, exact } = queryTerms(query)
    const oneWord = !exact && fitsInOneWord(query)
    const words = oneWord ? await this.vocabulary.containing(query, () => this.allWords()) : []
    const { certain, uncertain, indexedShards } = await this.transaction('r', this.searchTerms, this.searchChanges, this.searchState, async () => {
      const indexedShards = await this.indexedShards()
      if (exact) {
        return { certain: await chatsHoldingTerms(this.searchTerms, this.searchChanges, terms), uncertain: new Set<string>(), indexedShards }
      }
      // A query that is checked against the texts anyway needs no narrower set than one batch of checks.
      const candidateTerms = oneWord ? [LONG_WORD_TERM, ...terms] : terms
      const [certain, uncertain] = await Promise.all([
        chatsHoldingAnyTerm(this.searchTerms, this.searchChanges, words),
        chatsHoldingTerms(this.searchTerms, this.searchChanges, candidateTerms, CHATS_PER_CHECK_READ),
      ])
      return { certain, uncertain, indexedShards }
    })
    const indexed = (chatId: string) => among.has(chatId) && shardOf(chatId) < indexedShards
    const found = new Set([...certain].filter(indexed))
    const toRead = new Set([...uncertain].filter((chatId) => indexed(chatId) && !found.has(chatId)))
    for (const chatId of among) if (shardOf(chatId) >= indexedShards) toRead.add(chatId)
    if (toRead.size > 0) {
      const read = await this.chatIdsWithMessagesWhere((record) => messageMatches(record, query), toRead)
      for (const chatId of read) found.add(chatId)
    }
    return { chatIds: found, indexing: indexedShards < SHARD_COUNT }
  }

  private async allWords(): Promise<string[]> {
    return this.transaction('r', this.searchTerms, this.searchChanges, () => storedWords(this.searchTerms, this.searchChanges))
  }

  /**
   * The ids of the conversations that hold at least one message matching the predicate, among the given ones:
   * reading only their messages, or, for many, all messages page by page.
   */
  async chatIdsWithMessagesWhere(predicate: (record: MessageRecord) => boolean, among: ReadonlySet<string>): Promise<Set<string>> {
    if (among.size <= CHATS_READ_ONE_BY_ONE) return this.chatIdsAmongWithMessagesWhere(predicate, among)
    const chatIds = new Set<string>()
    await forEachMessagePage(this.messages, SCAN_PAGE_SIZE, (page) => {
      for (const record of page) if (among.has(record.chatId) && predicate(record)) chatIds.add(record.chatId)
    })
    return chatIds
  }

  private async chatIdsAmongWithMessagesWhere(
    predicate: (record: MessageRecord) => boolean,
    among: ReadonlySet<string>,
  ): Promise<Set<string>> {
    const chatIds = new Set<string>()
    const candidates = [...among]
    for (let start = 0; start < candidates.length; start += CHATS_PER_CHECK_READ) {
      const batch = candidates.slice(start, start + CHATS_PER_CHECK_READ)
      const lists = await this.transaction('r', this.messages, () =>
        Promise.all(batch.map((chatId) => this.chatMessages(chatId).toArray())),
      )
      lists.forEach((records, position) => {
        if (records.some(predicate)) chatIds.add(batch[position])
      })
    }
    return chatIds
  }

  getPreviewText(content: MessageContent): string {
    return contentSourceText(content)
  }

  /**
   * Recomputes the conversation's count and preview from its stored messages and writes them. Refreshes of one
   * conversation are chained, so the last one to finish has read the messages after every earlier write.
   */
  updateChatStats(chatId: string): Promise<void> {
    const previous = this.statsRefreshes.get(chatId) ?? Promise.resolve()
    const refresh = previous.catch(() => undefined).then(() => this.writeChatStats(chatId))
    this.statsRefreshes.set(chatId, refresh)
    const forget = () => {
      if (this.statsRefreshes.get(chatId) === refresh) this.statsRefreshes.delete(chatId)
    }
    refresh.then(forget, forget)
    return refresh
  }

  private async writeChatStats(chatId: string): Promise<void> {
    const [count, last] = await this.transaction('r', this.messages, () =>
      Promise.all([this.chatMessages(chatId).count(), this.chatMessages(chatId).last()]),
    )
    const preview = last ? lastMessagePreview(last.content) : ''
    await chatDatabase.updateMessageStats(chatId, count, preview)
  }

  /**
   * The statistics are derived from the messages and recomputed in full at the next write, so a failed refresh
   * is logged and not passed on: the message write itself has happened, and reporting it as failed would invite
   * a retry that stores the message twice.
   */
  private async maintainChatStats(chatId: string): Promise<void> {
    try {
      await this.updateChatStats(chatId)
    } catch (error) {
      console.error('[MessageDatabase] 更新聊天统计失败:', error)
    }
  }
}

export const messageDatabase = new MessageDatabase()
