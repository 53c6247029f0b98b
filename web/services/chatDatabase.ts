import Dexie, { type Table } from 'dexie'
import { v4 as uuidv4 } from 'uuid'
import type { ChatRecord } from './records'
import { storedDataRevisionMiddleware } from './storedDataRevision'

const NEW_CHAT_PREVIEW = '新的对话'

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
   * Every conversation, most recently updated first, equal times by descending id. The `updated` index is read
   * forwards in one bulk read and the list turned around, for the same order: walking it backwards goes through
   * a cursor, record by record, and takes about half as long again for thousands of conversations.
   */
  async getAllChats(): Promise<ChatRecord[]> {
    console.log('[ChatDatabase] 开始查询所有聊天记录...')
    try {
      const records = (await this.chats.orderBy('updated').toArray()).reverse()
      console.log('[ChatDatabase] 查询到', records.length, '个聊天记录:', records)
      return records
    } catch (error) {
      console.error('[ChatDatabase] 查询聊天记录失败:', error)
      throw error
    }
  }

  /** The `count` most recently updated conversations, in the order of `getAllChats`; read without logging. */
  getRecentChats(count: number): Promise<ChatRecord[]> {
    return this.chats.orderBy('updated').reverse().limit(count).toArray()
  }

  /** Writes the given fields into an existing record and marks it updated now; a missing record stays missing. */
  async updateChat(id: string, changes: Partial<ChatRecord>): Promise<void> {
    await this.chats.update(id, { ...changes, updated: Date.now() })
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

  deleteChat(id: string): Promise<void> {
    return this.chats.delete(id)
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
