import { nextTurn } from '@/lib/nextTurn'
import { chatDatabase } from './chatDatabase'
import { settleInterruptedAnswers } from './interruptedAnswers'
import { readMemoryTable } from './memoryTable'
import { MessageDataService } from './messageDataService'
import { messageDatabase } from './messageDatabase'
import { DRAFT_CHAT_ID, type Chat, type ChatRecord, type Message, type ServiceResult } from './records'
import { includesQuery } from './searchTerms'
import { failure } from './serviceErrors'

/** Records converted per task when the whole list is handed out. */
const CONVERT_SLICE = 5000

/** The conversation fields that `updateChat` stores; any other field of the changes is left out. */
const UPDATABLE_FIELDS = [
  'short',
  'lastMsgPreview',
  'messageCount',
  'pinned',
  'systemPrompt',
  'historyMsgCount',
  'temperature',
  'maxTokens',
  'topP',
  'frequencyPenalty',
  'memoryTable',
] as const satisfies ReadonlyArray<keyof ChatRecord>

export type ChatChanges = Partial<Pick<ChatRecord, (typeof UPDATABLE_FIELDS)[number]>> & Record<string, unknown>

/** A search step over the messages whose failure is logged and counts as no message matching. */
async function orNoMessageMatch<T>(step: () => Promise<T>, none: T): Promise<T> {
  try {
    return await step()
  } catch (error) {
    console.warn('[ChatDataService] 搜索聊天消息时出错:', error)
    return none
  }
}

/** Creates, lists, loads, changes, deletes and searches conversations; answers service results. */
export class ChatDataService {
  private static instance: ChatDataService | undefined

  static getInstance(): ChatDataService {
    ChatDataService.instance ??= new ChatDataService()
    return ChatDataService.instance
  }

  async createChat(title: string | undefined, historyMsgCount: number): Promise<ServiceResult<{ chat: Chat }>> {
    try {
      const record = await chatDatabase.createNewChat(title ?? '', historyMsgCount)
      console.log('[ChatDataService] 聊天创建成功:', record.id)
      return { success: true, chat: this.toChatObject(record) }
    } catch (error) {
      return failure('[ChatDataService] 创建聊天失败:', error, '创建聊天失败')
    }
  }

  async loadAllChats(): Promise<ServiceResult<{ chats: Chat[] }>> {
    try {
      const records = await chatDatabase.getAllChats()
      console.log(`[ChatDataService] 成功加载 ${records.length} 个聊天`)
      // Converted in slices, each a task of its own: tens of thousands at once would hold the page's thread.
      const chats: Chat[] = []
      for (let first = 0; first < records.length; first += CONVERT_SLICE) {
        if (first > 0) await nextTurn()
        for (const record of records.slice(first, first + CONVERT_SLICE)) chats.push(this.toChatObject(record))
      }
      return { success: true, chats }
    } catch (error) {
      return failure('[ChatDataService] 加载聊天失败:', error, '加载聊天失败')
    }
  }

  /** The `count` most recently created conversations, the top of the list, for a list to show before all are read. */
  async loadRecentChats(count: number): Promise<ServiceResult<{ chats: Chat[] }>> {
    try {
      const records = await chatDatabase.getRecentChats(count)
      return { success: true, chats: records.map((record) => this.toChatObject(record)) }
    } catch (error) {
      return failure('[ChatDataService] 加载聊天失败:', error, '加载聊天失败')
    }
  }

  async loadChatWithMessages(chatId: string): Promise<ServiceResult<{ chat: Chat; messages: Message[] }>> {
    try {
      const [record, messages] = await Promise.all([
        chatDatabase.getChatById(chatId),
        MessageDataService.getInstance().readChatMessages(chatId),
      ])
      if (!record) return { success: false, error: `聊天不存在: ${chatId}` }
      console.log(`[ChatDataService] 聊天加载成功: ${chatId}, 消息数量: ${messages.length}`)
      return { success: true, chat: this.toChatObject(record), messages: await settleInterruptedAnswers(chatId, messages) }
    } catch (error) {
      return failure('[ChatDataService] 加载聊天失败:', error, '加载聊天失败')
    }
  }

  /** The conversation as handed out, or no `chat` when there is no such record. */
  async getChat(chatId: string): Promise<ServiceResult<{ chat?: Chat }>> {
    try {
      const record = await chatDatabase.getChatById(chatId)
      return { success: true, chat: record && this.toChatObject(record) }
    } catch (error) {
      return failure('[ChatDataService] 获取聊天失败:', error, '获取聊天失败')
    }
  }

  async updateChat(chatId: string, changes: ChatChanges): Promise<ServiceResult> {
    try {
      const stored: Partial<ChatRecord> = {}
      for (const field of UPDATABLE_FIELDS) {
        if (changes[field] !== undefined) Object.assign(stored, { [field]: changes[field] })
      }
      if (changes.memoryTable !== undefined) stored.memoryTable = readMemoryTable(changes.memoryTable) ?? null
      await chatDatabase.updateChat(chatId, stored)
      console.log('[ChatDataService] 聊天更新成功:', chatId)
      return { success: true }
    } catch (error) {
      return failure('[ChatDataService] 更新聊天失败:', error, '更新聊天失败')
    }
  }

  /** Stores a generated title unless the conversation has a title by now; `stored` tells which. */
  async setTitleIfUntitled(chatId: string, title: string): Promise<ServiceResult<{ stored: boolean }>> {
    try {
      const stored = await chatDatabase.setTitleIfUntitled(chatId, title)
      if (stored) console.log('[ChatDataService] 聊天更新成功:', chatId)
      return { success: true, stored }
    } catch (error) {
      return failure('[ChatDataService] 更新聊天失败:', error, '更新聊天失败')
    }
  }

  /**
   * Removes the conversation's messages, then its record. The two live in separate databases, so no single
   * transaction covers both; this order means a failure half-way leaves at worst an empty conversation (its
   * count and preview reset with the messages) that can be deleted again, never messages without a conversation.
   */
  async deleteChat(chatId: string): Promise<ServiceResult> {
    try {
      await messageDatabase.deleteChatMessages(chatId)
      await chatDatabase.deleteChat(chatId)
      console.log('[ChatDataService] 聊天删除成功:', chatId)
      return { success: true }
    } catch (error) {
      return failure('[ChatDataService] 删除聊天失败:', error, '删除聊天失败')
    }
  }

  /** The conversations whose title, preview or message texts hold the query, most recently updated first. */
  async searchChats(query: string): Promise<ServiceResult<{ chats: Chat[] }>> {
    if (!query.trim()) return this.loadAllChats()
    try {
      const records = await chatDatabase.getAllChats()
      const found = await this.searchAmong(query, records.map((record) => this.toChatObject(record)))
      if (!found.success) return found
      console.log(`[ChatDataService] 搜索完成，找到 ${found.chats.length} 个匹配的聊天`)
      return { success: true, chats: found.chats }
    } catch (error) {
      return failure('[ChatDataService] 搜索聊天失败:', error, '搜索聊天失败')
    }
  }

  /**
   * The conversations of the given list (the one the page holds) whose title, preview or message texts hold the
   * (not blank) query, in the list's order; titles and previews are taken from the list, not read again. Only
   * the messages of conversations that neither title nor preview settles are looked at. `indexing` tells that the
   * index of the stored messages is still being built, so part of the answer came from reading messages.
   * `found`, when given, gets the conversations found so far, in the list's order, each time more are found.
   */
  async searchAmong(
    query: string,
    chats: readonly Chat[],
    found?: (chats: Chat[]) => void,
  ): Promise<ServiceResult<{ chats: Chat[]; indexing: boolean }>> {
    const normalized = query.trim().toLowerCase()
    try {
      const matchesText = (chat: Chat) => includesQuery(chat.short, normalized) || includesQuery(chat.lastMsgPreview, normalized)
      const byTitleOrPreview = new Set(chats.filter(matchesText).map((chat) => chat.id))
      const others = new Set(chats.filter((chat) => !byTitleOrPreview.has(chat.id)).map((chat) => chat.id))
      const matching = (byMessages: ReadonlySet<string>) => chats.filter((chat) => byTitleOrPreview.has(chat.id) || byMessages.has(chat.id))
      const report = found && ((chatIds: ReadonlySet<string>) => found(matching(chatIds)))
      const byMessages = await orNoMessageMatch(() => messageDatabase.chatIdsHolding(normalized, others, report), {
        chatIds: new Set<string>(),
        indexing: false,
      })
      return { success: true, chats: matching(byMessages.chatIds), indexing: byMessages.indexing }
    } catch (error) {
      return failure('[ChatDataService] 搜索聊天失败:', error, '搜索聊天失败')
    }
  }

  /** True while stored messages are still being indexed, so that searches read part of them. */
  isSearchIndexBuilding(): boolean {
    return messageDatabase.isIndexing
  }

  /** Settles once the indexing of stored messages has ended (or stopped with the store's closing). */
  searchIndexBuilt(): Promise<void> {
    return messageDatabase.searchIndexReady()
  }

  /** The conversation to show once the excluded one is gone: the most recently updated of the others. */
  async findNextActiveChat(
    excludedId: string,
  ): Promise<ServiceResult<{ nextActiveChatId: string; nextActiveChat?: Chat }>> {
    try {
      const others = (await chatDatabase.getAllChats()).filter((record) => record.id !== excludedId)
      if (others.length === 0) {
        console.log('[ChatDataService] 没有找到其他聊天')
        return { success: true, nextActiveChatId: DRAFT_CHAT_ID }
      }
      const [next] = [...others].sort((a, b) => (b.updated ?? 0) - (a.updated ?? 0))
      console.log('[ChatDataService] 找到下一个激活聊天:', next.id)
      return { success: true, nextActiveChatId: next.id, nextActiveChat: this.toChatObject(next) }
    } catch (error) {
      return failure('[ChatDataService] 查找下一个激活聊天失败:', error, '查找下一个激活聊天失败')
    }
  }

  toChatObject(record: ChatRecord): Chat {
    return {
      id: record.id,
      short: record.short,
      time: record.time,
      lastMsgPreview: record.lastMsgPreview ?? '',
      messageCount: record.messageCount ?? 0,
      pinned: record.pinned ?? false,
      systemPrompt: record.systemPrompt,
      historyMsgCount: record.historyMsgCount,
      temperature: record.temperature,
      maxTokens: record.maxTokens,
      topP: record.topP,
      frequencyPenalty: record.frequencyPenalty,
      memoryTable: readMemoryTable(record.memoryTable),
    }
  }
}
