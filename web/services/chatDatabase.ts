import Dexie, { type Table } from 'dexie'
import { v4 as uuidv4 } from 'uuid'
import { idNote } from './idNote'
import type { ChatRecord } from './records'
import { storedDataRevisionMiddleware } from './storedDataRevision'

const NEW_CHAT_PREVIEW = '新的对话'

/** Records decoded per read when the whole table is read: a page takes a few milliseconds of the page's thread. */
const READ_PAGE = 500

/**
 * The pinned conversations, noted apart from the table: they head the list wherever their creation time puts them,
 * and the table has no index that finds them without reading every record.
 */
const pinnedNote = idNote('chat/pinnedIds', '[ChatDatabase] 记录置顶会话失败:')

/** The list's order: most recently updated first, equal times by descending id. */
function listOrder(a: ChatRecord, b: ChatRecord): number {
  if (a.updated !== b.updated) return b.updated - a.updated
  if (a.id === b.id) return 0
  return a.id < b.id ? 1 : -1
}

/** The two lists, each in the list's order, as one list in that order. */
function mergeInListOrder(first: readonly ChatRecord[], second: readonly ChatRecord[]): ChatRecord[] {
  const merged: ChatRecord[] = []
  let i = 0
  let j = 0
  while (i < first.length && j < second.length) merged.push(listOrder(first[i], second[j]) <= 0 ? first[i++] : second[j++])
  while (i < first.length) merged.push(first[i++])
  while (j < second.length) merged.push(second[j++])
  return merged
}

/** The conversations, table `chats` of "ChatDatabase". */
export class ChatDatabase extends Dexie {
  chats!: Table<ChatRecord, string>

  constructor() {
    super('ChatDatabase')
    this.use(storedDataRevisionMiddleware)
    this.version(1).stores({ chats: 'id, time, updated' })
    this.version(2).stores({ chats: 'id, time, updated' })
  }

  async save(record: ChatRecord): Promise<string> {
    await this.chats.put(record)
    return record.id
  }

  getChatById(id: string): Promise<ChatRecord | undefined> {
    return this.chats.get(id)
  }

  /**
   * Every conversation, most recently updated first, equal times by descending id. The table is read a page at a
   * time in its key order, and each page merged into the list in order as it arrives: a single read of tens of
   * thousands of records would decode them all, and sort them, in one long task of the page's thread.
   */
  async getAllChats(): Promise<ChatRecord[]> {
    console.log('[ChatDatabase] 开始查询所有聊天记录...')
    try {
      let records: ChatRecord[] = []
      let page: ChatRecord[] = []
      do {
        page = await this.pageAfter(page.at(-1)?.id)
        records = mergeInListOrder(records, [...page].sort(listOrder))
      } while (page.length === READ_PAGE)
      console.log('[ChatDatabase] 查询到', records.length, '个聊天记录:', records)
      pinnedNote.write(records.filter((record) => record.pinned).map((record) => record.id))
      return records
    } catch (error) {
      console.error('[ChatDatabase] 查询聊天记录失败:', error)
      throw error
    }
  }

  /** The next page of records in key order, after the given id (from the start without one). */
  private pageAfter(id: string | undefined): Promise<ChatRecord[]> {
    const from = id === undefined ? this.chats.toCollection() : this.chats.where(':id').above(id)
    return from.limit(READ_PAGE).toArray()
  }

  /**
   * The top of the list as it shows them, for a list to show before all are read: the `count` most recently
   * created conversations and the pinned ones, in the order of `getAllChats`. Read without logging.
   */
  async getRecentChats(count: number): Promise<ChatRecord[]> {
    const [recent, noted] = await Promise.all([this.createdSinceNth(count), this.chats.bulkGet(pinnedNote.read())])
    const listed = new Set(recent.map((record) => record.id))
    const pinned = noted.filter((record): record is ChatRecord => record?.pinned === true && !listed.has(record.id))
    return [...recent, ...pinned].sort(listOrder)
  }

  /**
   * The conversations created at or after the `count`-th most recent creation time, so at least `count` of them
   * (all when there are fewer). That time is found by skipping over the index's keys in one step, and the records
   * are then read in one request: a cursor would take a round trip to storage for each record.
   */
  private async createdSinceNth(count: number): Promise<ChatRecord[]> {
    const [nth] = await this.chats.orderBy('time').reverse().offset(count - 1).limit(1).keys()
    return nth === undefined ? this.chats.toArray() : this.chats.where('time').aboveOrEqual(nth).toArray()
  }

  /** Writes the given fields into an existing record and marks it updated now; a missing record stays missing. */
  async updateChat(id: string, changes: Partial<ChatRecord>): Promise<void> {
    await this.chats.update(id, { ...changes, updated: Date.now() })
    if (changes.pinned) pinnedNote.add(id)
    else if (changes.pinned !== undefined) pinnedNote.remove(id)
  }

  /**
   * Writes the title only while the conversation has none, in one transaction, so that a title that arrives
   * after the user renamed the conversation never overwrites the user's. Answers whether it was written.
   */
  async setTitleIfUntitled(id: string, title: string): Promise<boolean> {
    const changed = await this.chats
      .where('id')
      .equals(id)
      .and((record) => !record.short)
      .modify({ short: title, updated: Date.now() })
    return changed > 0
  }

  async deleteChat(id: string): Promise<void> {
    await this.chats.delete(id)
    pinnedNote.remove(id)
  }

  async createNewChat(title: string | undefined, historyMsgCount: number): Promise<ChatRecord> {
    const now = Date.now()
    const record: ChatRecord = {
      id: uuidv4(),
      short: title ?? '',
      time: now,
      updated: now,
      lastMsgPreview: NEW_CHAT_PREVIEW,
      messageCount: 0,
      historyMsgCount,
    }
    await this.save(record)
    return record
  }

  updateMessageStats(id: string, count: number, preview: string): Promise<void> {
    return this.updateChat(id, { messageCount: count, lastMsgPreview: preview })
  }
}

export const chatDatabase = new ChatDatabase()
