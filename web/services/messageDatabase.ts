import Dexie, { type Table, type Transaction } from 'dexie'
import { chatDatabase } from './chatDatabase'
import { contentSourceText, truncateText } from './contentPreview'
import { forEachMessagePage } from './messagePages'
import type { MessageContent, MessageRecord } from './records'
import {
  buildSearchIndex,
  chatsHoldingTerms,
  SEARCH_INDEX_TABLES,
  type SearchChangeTable,
  type SearchTermTable,
} from './searchIndex'
import { searchIndexMiddleware } from './searchIndexMiddleware'
import { queryTerms } from './searchTerms'

const MESSAGE_SCHEMA = { messages: 'id, chatId, role, timestamp, [chatId+timestamp]' }
const PREVIEW_LENGTH = 20
/** Records read per step of a full scan: large enough to amortise each read, small enough to bound memory. */
const SCAN_PAGE_SIZE = 2000
/** Conversations whose messages are read together when a search checks its candidates. */
const CHATS_PER_CHECK_READ = 32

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

  /** The pending statistics refresh of each conversation; refreshes of one conversation run one after another. */
  private readonly statsRefreshes = new Map<string, Promise<void>>()

  constructor() {
    super('MessageDatabase')
    this.use(searchIndexMiddleware)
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
    this.version(5)
      .stores({ ...MESSAGE_SCHEMA, ...SEARCH_INDEX_TABLES })
      .upgrade(buildSearchIndex)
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

  async updateMessage(id: string, changes: Partial<MessageRecord>): Promise<void> {
    await this.messages.update(id, changes)
    if (!carriesContent(changes.content)) return
    const record = await this.messages.get(id)
    if (record) await this.maintainChatStats(record.chatId)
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
   * The conversations whose messages may hold the query (trimmed, lower-cased, not blank), from the search index
   * alone: those with messages holding all of its terms. They surely hold it (`certain`) when the query is one or
   * two units; a longer query's candidates are checked with `chatIdsWithMessagesWhere` and `messageMatches`.
   */
  async chatIdsThatMayHold(query: string): Promise<{ chatIds: Set<string>; certain: boolean }> {
    const { terms, exact } = queryTerms(query)
    // A query that is checked against the texts anyway needs no narrower set than one batch of checks.
    const fewEnough = exact ? 0 : CHATS_PER_CHECK_READ
    const chatIds = await this.transaction('r', this.searchTerms, this.searchChanges, () =>
      chatsHoldingTerms(this.searchTerms, this.searchChanges, terms, fewEnough),
    )
    return { chatIds, certain: exact }
  }

  /**
   * The ids of the conversations that hold at least one message matching the predicate: among the given
   * conversations, reading only their messages, or else among all, reading the whole table page by page.
   */
  async chatIdsWithMessagesWhere(
    predicate: (record: MessageRecord) => boolean,
    among?: ReadonlySet<string>,
  ): Promise<Set<string>> {
    if (among) return this.chatIdsAmongWithMessagesWhere(predicate, among)
    const chatIds = new Set<string>()
    await forEachMessagePage(this.messages, SCAN_PAGE_SIZE, (page) => {
      for (const record of page) if (predicate(record)) chatIds.add(record.chatId)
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
    const preview = last ? truncateText(this.getPreviewText(last.content), PREVIEW_LENGTH) : ''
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
