import Dexie, { type Table, type Transaction } from 'dexie'
import { nextTurn } from '@/lib/nextTurn'
import { chatDatabase } from './chatDatabase'
import { contentSourceText, lastMessagePreview } from './contentPreview'
import { forEachMessagePage } from './messagePages'
import type { MessageContent, MessageRecord } from './records'
import {
  chatsHoldingAnyTerm,
  chatsHoldingTerms,
  INDEX_COMPLETE,
  INDEX_TO_BUILD,
  isArriving,
  SEARCH_INDEX_TABLES,
  SEARCH_STATE_KEY,
  SEARCH_STATE_TABLE,
  SEARCH_STATE_TABLES,
  SEARCH_TERMS_TABLE,
  SEARCH_UNINDEXED_TABLE,
  SEARCH_UNINDEXED_TABLES,
  shardOf,
  SHARD_COUNT,
  shardChanges,
  storedPieces,
  tableRows,
  writeShardRows,
  type SearchChangeTable,
  type SearchStateTable,
  type SearchTermTable,
  type SearchUnindexedTable,
} from './searchIndex'
import { countLongMessages } from './longMessageIndexing'
import { searchIndexMiddleware } from './searchIndexMiddleware'
import { SearchVocabulary } from './searchVocabulary'
import { storedDataRevisionMiddleware } from './storedDataRevision'
import { messageMatches, planQuery, type SearchTerm } from './searchTerms'

const MESSAGE_SCHEMA = { messages: 'id, chatId, role, timestamp, [chatId+timestamp]' }
/** Records read per step of a full scan: large enough to amortise each read, small enough to bound memory. */
const SCAN_PAGE_SIZE = 500
/** Conversations whose messages are read together when a search checks its candidates. */
const CHATS_PER_CHECK_READ = 32
/** Past this many conversations to read, one pass over all messages costs less than reading them one by one. */
const CHATS_READ_ONE_BY_ONE = 500

/** The messages of the conversations, one bulk read each: far faster than one cursor walking the index for all. */
async function messagesOf(messages: Table<MessageRecord, string>, chatIds: readonly string[]): Promise<MessageRecord[]> {
  return (await Promise.all(chatIds.map((chatId) => messages.where('chatId').equals(chatId).toArray()))).flat()
}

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
  searchUnindexed!: SearchUnindexedTable

  /** The pending statistics refresh of each conversation; refreshes of one conversation run one after another. */
  private readonly statsRefreshes = new Map<string, Promise<void>>()
  readonly vocabulary = new SearchVocabulary()
  /** Conversations written while their shard was not indexed yet, for the indexing to take along. */
  private readonly writtenWhileIndexing = new Set<string>()
  /** The same, since the indexing last read a shard's messages: their messages are read again before its rows are written. */
  private readonly writtenSinceShardRead = new Set<string>()
  /** Counts the emptyings of the whole table: a shard read before one is read again. */
  private clearings = 0
  private indexing: Promise<void> = Promise.resolve()
  private countingLongMessages: Promise<void> = Promise.resolve()
  private currentOpening: () => boolean = () => false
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
        cleared: () => {
          this.vocabulary.forget()
          this.clearings += 1
        },
        unindexedWrite: (chatIds) => {
          for (const chatId of chatIds) {
            this.writtenWhileIndexing.add(chatId)
            this.writtenSinceShardRead.add(chatId)
          }
        },
        countLater: () => this.countLongMessagesSoon(),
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
    // Versions 5 and 6 held indexes of other terms; version 7's terms are units and pieces, and answers still
    // arriving are left out of them. Each upgrade empties the index and lets the stored messages be indexed after
    // the store opens (see searchIndex.ts), which keeps the page usable meanwhile; the messages stay as they are.
    const emptyIndex = async (transaction: Transaction) => {
      await Promise.all([transaction.table(SEARCH_TERMS_TABLE).clear(), transaction.table('searchChanges').clear()])
      await transaction.table(SEARCH_STATE_TABLE).put(INDEX_TO_BUILD)
    }
    this.version(5).stores({ ...MESSAGE_SCHEMA, ...SEARCH_INDEX_TABLES })
    this.version(6).stores({ ...MESSAGE_SCHEMA, ...SEARCH_INDEX_TABLES, ...SEARCH_STATE_TABLES }).upgrade(emptyIndex)
    this.version(7)
      .stores({ ...MESSAGE_SCHEMA, ...SEARCH_INDEX_TABLES, ...SEARCH_STATE_TABLES, ...SEARCH_UNINDEXED_TABLES })
      .upgrade(emptyIndex)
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
        this.currentOpening = current
        this.indexing = this.indexStoredMessages(current).catch((error) => {
          // Closing or deleting the store ends the indexing; the next opening takes it up where it stopped.
          if (current()) console.error('[MessageDatabase] 建立搜索索引失败:', error)
        })
        this.countLongMessagesSoon()
      },
      true,
    )
  }

  /** True while the messages of an earlier release are being indexed, as far as this page knows. */
  get isIndexing(): boolean {
    return this.indexingShards
  }

  /** Opens the store, which starts indexing stored messages without waiting for a first search. */
  startSearchIndexing(): void {
    this.open().catch((error) => console.error('[MessageDatabase] 建立搜索索引失败:', error))
  }

  /**
   * Settles once the stored messages are indexed (at once when they were), long messages' terms included, or the
   * indexing stopped with a closing.
   */
  async searchIndexReady(): Promise<void> {
    await this.open()
    await this.indexing
    await this.countingLongMessages
  }

  /** Counts the terms of the long messages waiting, after the counting already under way. */
  private countLongMessagesSoon(): void {
    const current = this.currentOpening
    const counting = { current, counting: (terms: readonly SearchTerm[]) => this.vocabulary.note(terms) }
    this.countingLongMessages = this.countingLongMessages
      .then(() => countLongMessages(this, counting))
      .catch((error) => {
        // Closing the store ends the counting; the next opening takes it up.
        if (current()) console.error('[MessageDatabase] 建立搜索索引失败:', error)
      })
  }

  private async indexedShards(): Promise<number> {
    return (await this.searchState.get(SEARCH_STATE_KEY))?.indexedShards ?? 0
  }

  /**
   * Indexes the messages of an earlier release, one shard after another. A shard's messages are read and their
   * terms taken without holding off writes or searches; one short transaction, which holds off message writes,
   * then reads again the conversations written since, writes the shard's rows and counts the shard done.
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
    const tables = [this.messages, this.searchTerms, this.searchChanges, this.searchState, this.searchUnindexed]
    while (current()) {
      await this.searchesEnded
      const shard = await this.indexedShards()
      if (shard >= SHARD_COUNT) {
        this.writtenWhileIndexing.clear()
        return
      }
      const ofShard = [...new Set([...chatIds, ...this.writtenWhileIndexing])].filter((chatId) => shardOf(chatId) === shard)
      // Cleared before the read begins: a write stored before it is read, one stored after it is noted.
      this.writtenSinceShardRead.clear()
      const clearings = this.clearings
      const read = await this.transaction('r', this.messages, () => messagesOf(this.messages, ofShard))
      const changes = await shardChanges(read, shard, nextTurn)
      if (!current()) return
      await this.transaction('rw', tables, async (transaction) => {
        // The transaction's own tables: the work continues after waits that Dexie's zones do not follow.
        const state: SearchStateTable = transaction.table(SEARCH_STATE_TABLE)
        if (((await state.get(SEARCH_STATE_KEY))?.indexedShards ?? 0) !== shard || clearings !== this.clearings) return
        // A write, which no cache answers in memory: the transaction stays alive while the page's thread is free.
        const pause = () => state.put({ key: SEARCH_STATE_KEY, indexedShards: shard })
        const written = new Set([...this.writtenSinceShardRead].filter((chatId) => shardOf(chatId) === shard))
        const stale = read.filter((record) => written.has(record.chatId))
        const fresh = await messagesOf(transaction.table('messages'), [...written])
        await changes.addInSlices(stale, -1, SHARD_COUNT, pause)
        await changes.addInSlices(fresh, 1, SHARD_COUNT, pause)
        this.vocabulary.note(changes.terms)
        await writeShardRows(tableRows(transaction.table(SEARCH_TERMS_TABLE)), changes)
        const records = [...read.filter((record) => !written.has(record.chatId)), ...fresh]
        const arriving = records.filter(isArriving).map(({ id, chatId }) => ({ id, chatId }))
        if (arriving.length > 0) await transaction.table(SEARCH_UNINDEXED_TABLE).bulkPut(arriving)
        await state.put({ key: SEARCH_STATE_KEY, indexedShards: shard + 1 })
      })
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
   * The index settles a query of one unit, and a query without white space short enough to lie within one piece
   * (see searchTerms.ts); any other query it narrows down to candidates whose messages are read. The messages of
   * conversations in shards not indexed yet, and answers still arriving, are read too. `found`, when given,
   * learns of the conversations found so far: first those the index settles, then more as messages are read.
   */
  async chatIdsHolding(
    query: string,
    among: ReadonlySet<string>,
    found?: (chatIds: ReadonlySet<string>) => void,
  ): Promise<MessageSearchAnswer> {
    if (this.searches === 0) this.searchesEnded = new Promise((resolve) => (this.endSearches = resolve))
    this.searches += 1
    try {
      return await this.searchMessages(query, among, found)
    } finally {
      this.searches -= 1
      if (this.searches === 0) this.endSearches()
    }
  }

  private async searchMessages(
    query: string,
    among: ReadonlySet<string>,
    report: (chatIds: ReadonlySet<string>) => void = () => {},
  ): Promise<MessageSearchAnswer> {
    const plan = planQuery(query)
    const pieceQueries = plan.kind === 'piece' ? [plan.query] : plan.kind === 'candidates' ? plan.pieces : []
    const piecesHolding = await Promise.all(pieceQueries.map((text) => this.vocabulary.containing(text, () => this.allPieces())))
    const tables = [this.searchTerms, this.searchChanges, this.searchState, this.searchUnindexed]
    const { settled, candidates, indexedShards, arriving } = await this.transaction('r', tables, async () => {
      const lookUp = async (): Promise<{ settled: Set<string>; candidates: Set<string> }> => {
        if (plan.kind === 'unit') return { settled: await chatsHoldingTerms(this.searchTerms, this.searchChanges, [plan.unit]), candidates: new Set() }
        if (plan.kind === 'piece') return { settled: await chatsHoldingAnyTerm(this.searchTerms, this.searchChanges, piecesHolding[0]), candidates: new Set() }
        const holders = await Promise.all([
          ...(plan.units.length > 0 ? [chatsHoldingTerms(this.searchTerms, this.searchChanges, plan.units, CHATS_PER_CHECK_READ)] : []),
          ...piecesHolding.map((pieces) => chatsHoldingAnyTerm(this.searchTerms, this.searchChanges, pieces)),
        ])
        const [first, ...others] = holders.sort((a, b) => a.size - b.size)
        return { settled: new Set(), candidates: new Set([...first].filter((chatId) => others.every((set) => set.has(chatId)))) }
      }
      const [looked, indexedShards, arriving] = await Promise.all([lookUp(), this.indexedShards(), this.searchUnindexed.toArray()])
      return { ...looked, indexedShards, arriving }
    })
    const indexed = (chatId: string) => among.has(chatId) && shardOf(chatId) < indexedShards
    const chatIds = new Set([...settled].filter(indexed))
    report(chatIds)
    const add = (more: Iterable<string>) => {
      const before = chatIds.size
      for (const chatId of more) chatIds.add(chatId)
      if (chatIds.size > before) report(chatIds)
    }
    const matches = (record: MessageRecord) => messageMatches(record, query)
    const arrivingToRead = arriving.filter((message) => indexed(message.chatId) && !chatIds.has(message.chatId))
    if (arrivingToRead.length > 0) {
      const records = await this.messages.bulkGet(arrivingToRead.map((message) => message.id))
      add(records.filter((record): record is MessageRecord => record !== undefined && matches(record)).map((record) => record.chatId))
    }
    const toRead = new Set([...candidates].filter((chatId) => indexed(chatId) && !chatIds.has(chatId)))
    for (const chatId of among) if (shardOf(chatId) >= indexedShards) toRead.add(chatId)
    if (toRead.size > 0) await this.chatIdsWithMessagesWhere(matches, toRead, add)
    return { chatIds, indexing: indexedShards < SHARD_COUNT }
  }

  private async allPieces(): Promise<string[]> {
    return this.transaction('r', this.searchTerms, this.searchChanges, () => storedPieces(this.searchTerms, this.searchChanges))
  }

  /**
   * The ids of the conversations that hold at least one message matching the predicate, among the given ones:
   * reading only their messages, or, for many, all messages page by page. `found`, when given, gets the
   * conversations of each step as it is read.
   */
  async chatIdsWithMessagesWhere(
    predicate: (record: MessageRecord) => boolean,
    among: ReadonlySet<string>,
    found: (chatIds: string[]) => void = () => {},
  ): Promise<Set<string>> {
    const chatIds = new Set<string>()
    const note = (step: string[]) => {
      for (const chatId of step) chatIds.add(chatId)
      if (step.length > 0) found(step)
    }
    if (among.size <= CHATS_READ_ONE_BY_ONE) {
      const candidates = [...among]
      for (let start = 0; start < candidates.length; start += CHATS_PER_CHECK_READ) {
        const batch = candidates.slice(start, start + CHATS_PER_CHECK_READ)
        const lists = await this.transaction('r', this.messages, () =>
          Promise.all(batch.map((chatId) => this.chatMessages(chatId).toArray())),
        )
        note(batch.filter((_chatId, position) => lists[position].some(predicate)))
      }
      return chatIds
    }
    await forEachMessagePage(this.messages, SCAN_PAGE_SIZE, (page) => {
      note(page.filter((record) => among.has(record.chatId) && !chatIds.has(record.chatId) && predicate(record)).map((record) => record.chatId))
    })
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
