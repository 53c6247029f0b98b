import type { AIImagePart, AIMessage, AITextPart } from '@/providers/types'
import { ImageDataService } from './imageDataService'
import { MessageDataService } from './messageDataService'
import { MessageStatus, type ImageRef, type Message, type MessageContent, type ServiceResult } from './records'
import { errorText } from './serviceErrors'
import { getVisionSupport } from './visionCapability'

export interface ConversationContextInput {
  chatId: string
  /** The model the request goes to; it decides whether pictures are sent. */
  modelName: string
  systemPrompt?: string
  historyMsgCount?: number
  currentUserMessage?: MessageContent
}

type RequestContent = AIMessage['content']

const DEFAULT_HISTORY_LIMIT = 10
const IMAGE_PLACEHOLDER = '[图片]'
/** Answers still in flight and failed answers never go back to the model; the question of a failed one does. */
const LEFT_OUT_OF_HISTORY: ReadonlySet<string> = new Set([
  MessageStatus.ERROR,
  MessageStatus.WAITING,
  MessageStatus.THINKING,
  MessageStatus.GENERATING,
])

function isImageRef(value: unknown): value is ImageRef {
  return typeof value === 'object' && value !== null && (value as { type?: unknown }).type === 'image'
}

function isEmpty(content: RequestContent | undefined): boolean {
  return content === undefined || content === ''
}

/** Base64 of the bytes, built in slices so that a large picture never overflows the argument list. */
function toBase64(bytes: Uint8Array): string {
  const SLICE = 0x8000
  let binary = ''
  for (let start = 0; start < bytes.length; start += SLICE) {
    binary += String.fromCharCode(...bytes.subarray(start, start + SLICE))
  }
  return btoa(binary)
}

/** Turns a conversation into the message list of a model request. */
export class ConversationService {
  private static instance: ConversationService | undefined
  readonly messageService = MessageDataService.getInstance()

  static getInstance(): ConversationService {
    ConversationService.instance ??= new ConversationService()
    return ConversationService.instance
  }

  async buildConversationContext(input: ConversationContextInput): Promise<ServiceResult<{ messages: AIMessage[] }>> {
    try {
      const stored = await this.messageService.getChatMessages(input.chatId)
      if (!stored.success) return { success: false, error: '获取消息历史失败' }
      const messages = await this.buildAIMessages(
        stored.messages,
        input.modelName,
        input.systemPrompt,
        input.historyMsgCount ?? DEFAULT_HISTORY_LIMIT,
        input.currentUserMessage,
      )
      return { success: true, messages }
    } catch (error) {
      console.error('[ConversationService] 构建对话上下文失败:', error)
      return { success: false, error: errorText(error, '构建对话上下文失败') }
    }
  }

  /**
   * The request list from messages already loaded: the system text, the last `limit` finished messages (all of
   * them for 0 or less) and the new message. A message that converts to nothing still used up its place.
   */
  async buildAIMessages(
    stored: readonly Message[],
    modelName: string,
    systemPrompt: string | undefined,
    limit: number,
    currentUserMessage?: MessageContent,
  ): Promise<AIMessage[]> {
    const list: AIMessage[] = []
    if (systemPrompt) list.push({ role: 'system', content: systemPrompt })
    const finished = stored.filter((message) => !LEFT_OUT_OF_HISTORY.has(message.status))
    const chosen = limit > 0 ? finished.slice(-limit) : finished
    const converted = await Promise.all(chosen.map((message) => this.convertMessageToOpenAIFormat(message, modelName)))
    for (const message of converted) if (message) list.push(message)
    if (currentUserMessage !== undefined) {
      const content = await this.convertMessageContent(currentUserMessage, modelName)
      if (!isEmpty(content)) list.push({ role: 'user', content: content! })
    }
    return list
  }

  async convertMessageToOpenAIFormat(message: Message, modelName: string): Promise<AIMessage | undefined> {
    try {
      const content = await this.convertMessageContent(message.content, modelName)
      if (isEmpty(content)) return undefined
      return { role: message.role === 'user' ? 'user' : 'assistant', content: content! }
    } catch (error) {
      console.error('[ConversationService] 转换消息失败:', message.id, error)
      return undefined
    }
  }

  async convertMessageContent(content: MessageContent, modelName: string): Promise<RequestContent | undefined> {
    const seesImages = getVisionSupport(modelName) !== 'unsupported'
    if (typeof content === 'string') return content
    if (isImageRef(content)) {
      if (!seesImages) return IMAGE_PLACEHOLDER
      const part = await this.convertImageToBase64(content)
      return part ? [part] : undefined
    }
    if (!Array.isArray(content)) return undefined
    const parts: Array<AITextPart | AIImagePart | undefined> = await Promise.all(
      content.map(async (item: unknown) => {
        if (typeof item === 'string') return { type: 'text' as const, text: item }
        if (!isImageRef(item)) return undefined
        return seesImages ? this.convertImageToBase64(item) : { type: 'text' as const, text: IMAGE_PLACEHOLDER }
      }),
    )
    const present = parts.filter((part): part is AITextPart | AIImagePart => part !== undefined)
    return present.length > 0 ? present : undefined
  }

  /** The stored picture as a data URL, under the MIME type of its record; nothing when it cannot be read. */
  async convertImageToBase64(image: ImageRef): Promise<AIImagePart | undefined> {
    try {
      const record = await ImageDataService.getInstance().findById(image.imageId)
      if (!record) {
        console.warn('[ConversationService] 图片不存在, ID:', image.imageId)
        return undefined
      }
      const payload = toBase64(new Uint8Array(await record.blob.arrayBuffer()))
      return { type: 'image_url', image_url: { url: `data:${record.mimeType};base64,${payload}` } }
    } catch (error) {
      console.error('[ConversationService] 读取图片失败:', image.imageId, error)
      return undefined
    }
  }
}
