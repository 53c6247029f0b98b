import { v4 as uuidv4 } from 'uuid'
import { shortText } from './contentPreview'
import { messageDatabase } from './messageDatabase'
import { MessageStatus, type Message, type MessageContent, type MessageRecord, type MessageRole, type ServiceResult } from './records'
import { failure } from './serviceErrors'

const MESSAGE_NOT_FOUND = '指定的消息不存在'
const READING_MESSAGES_FAILED = '获取聊天消息失败'

export interface CreateMessageOptions {
  status?: MessageStatus
  model?: string
  provider?: string
}

/** The fields a caller may change in a stored message. */
export interface MessagePatch {
  content?: MessageContent
  status?: MessageStatus
  model?: string
  provider?: string
  thinkContent?: string
  short?: string
  timestamp?: number
  usage?: MessageRecord['usage']
  raw?: unknown
  errorMsg?: string
}

const PATCHABLE_FIELDS = [
  'content',
  'status',
  'model',
  'provider',
  'thinkContent',
  'short',
  'timestamp',
  'usage',
  'raw',
] as const satisfies ReadonlyArray<keyof MessagePatch & keyof MessageRecord>

/** Creates, changes, reads and deletes single messages; answers service results. */
export class MessageDataService {
  private static instance: MessageDataService | undefined

  static getInstance(): MessageDataService {
    MessageDataService.instance ??= new MessageDataService()
    return MessageDataService.instance
  }

  async createMessage(
    chatId: string,
    content: MessageContent,
    role: MessageRole,
    options: CreateMessageOptions = {},
  ): Promise<ServiceResult<{ message: Message }>> {
    try {
      const record: MessageRecord = {
        id: uuidv4(),
        chatId,
        content,
        short: this.generateShortText(content),
        role,
        status: options.status ?? MessageStatus.COMPLETED,
        timestamp: Date.now(),
      }
      if (options.model !== undefined) record.model = options.model
      if (options.provider !== undefined) record.provider = options.provider
      const stored = await messageDatabase.addMessage(record)
      console.log('[MessageDataService] 消息创建成功:', stored.id)
      return { success: true, message: this.toMessageObject(stored) }
    } catch (error) {
      return failure('[MessageDataService] 创建消息失败:', error, '创建消息失败')
    }
  }

  async updateMessage(id: string, patch: MessagePatch): Promise<ServiceResult> {
    try {
      const changes: Partial<MessageRecord> = {}
      for (const field of PATCHABLE_FIELDS) {
        if (patch[field] !== undefined) Object.assign(changes, { [field]: patch[field] })
      }
      if (patch.status === MessageStatus.ERROR) changes.errorMsg = patch.errorMsg || 'Unknown error'
      if (!(await messageDatabase.updateMessage(id, changes))) return { success: false, error: MESSAGE_NOT_FOUND, code: 'not-found' }
      console.log('[MessageDataService] 消息更新成功:', id)
      return { success: true }
    } catch (error) {
      return failure('[MessageDataService] 更新消息失败:', error, '更新消息失败')
    }
  }

  async getChatMessages(chatId: string): Promise<ServiceResult<{ messages: Message[] }>> {
    try {
      return { success: true, messages: await this.readChatMessages(chatId) }
    } catch (error) {
      return failure('[MessageDataService] 获取聊天消息失败:', error, READING_MESSAGES_FAILED)
    }
  }

  /** The conversation's messages as handed out, in order; a failure of the database is thrown to the caller. */
  async readChatMessages(chatId: string): Promise<Message[]> {
    const records = await messageDatabase.getChatMessages(chatId)
    return records.map((record) => this.toMessageObject(record))
  }

  async getMessage(id: string): Promise<ServiceResult<{ exists: boolean; message?: Message }>> {
    try {
      const record = await messageDatabase.getMessage(id)
      if (!record) return { success: true, exists: false }
      const message = this.toMessageObject(record)
      console.log('[MessageDataService] 获取消息成功:', message)
      return { success: true, exists: true, message }
    } catch (error) {
      return failure('[MessageDataService] 获取消息失败:', error, '获取消息失败')
    }
  }

  async deleteMessage(id: string): Promise<ServiceResult> {
    try {
      await messageDatabase.deleteMessage(id)
      console.log('[MessageDataService] 消息删除成功:', id)
      return { success: true }
    } catch (error) {
      return failure('[MessageDataService] 删除消息失败:', error, '删除消息失败')
    }
  }

  /**
   * Removes the message and every message after it in its conversation's order. The cut follows the order, not
   * the time, so a message stored in the same millisecond just before the target stays. The selected messages go
   * in one transaction: a resend never sees a conversation cut half-way.
   */
  async deleteMessageAndAfter(id: string): Promise<ServiceResult<{ deletedMessageIds: string[] }>> {
    try {
      const found = await this.getMessage(id)
      if (!found.success || !found.exists) return { success: false, error: MESSAGE_NOT_FOUND }
      const record = await messageDatabase.getMessage(id)
      if (!record) return { success: false, error: MESSAGE_NOT_FOUND }
      const listed = await this.getChatMessages(record.chatId)
      if (!listed.success) return { success: false, error: READING_MESSAGES_FAILED }
      const position = listed.messages.findIndex((message) => message.id === id)
      if (position < 0) return { success: false, error: MESSAGE_NOT_FOUND }
      const deletedMessageIds = listed.messages.slice(position).map((message) => message.id)
      await messageDatabase.deleteMessages(record.chatId, deletedMessageIds)
      for (const deletedId of deletedMessageIds) console.log('[MessageDataService] 消息删除成功:', deletedId)
      console.log(`[MessageDataService] 删除消息及其之后的消息成功: ${id}, 删除数量: ${deletedMessageIds.length}`)
      return { success: true, deletedMessageIds }
    } catch (error) {
      return failure('[MessageDataService] 删除消息及其之后的消息失败:', error, '删除消息及其之后的消息失败')
    }
  }

  generateShortText(content: MessageContent): string {
    return shortText(content)
  }

  /** The message as the views and stores use it: every stored field but `chatId`, and a `short` also when none is stored. */
  toMessageObject(record: MessageRecord): Message {
    const message: Message = {
      id: record.id,
      content: record.content,
      short: record.short || this.generateShortText(record.content),
      role: record.role,
      model: record.model,
      provider: record.provider,
      status: record.status,
      timestamp: record.timestamp,
      thinkContent: record.thinkContent,
      usage: record.usage,
      raw: record.raw,
      tools: record.tools,
      toolCalls: record.toolCalls,
      toolResponses: record.toolResponses,
    }
    if (record.status === MessageStatus.ERROR) message.errorMsg = record.errorMsg
    return message
  }
}
