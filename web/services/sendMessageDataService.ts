import type { AIProviderService } from '@/providers/AIProviderService'
import { STREAM_IDLE_TIMEOUT_MS } from '@/providers/streamWatch'
import type { AIMessage, AIUsage, StreamUpdate } from '@/providers/types'
import { beginAnswer } from './answersInProgress'
import { STREAMED_SHORT_LENGTH, streamedShortText } from './contentPreview'
import { ConversationService } from './conversationService'
import { forgetUnsavedAnswer, rememberUnsavedAnswer, UNSAVED_ANSWER_ERROR } from './interruptedAnswers'
import { MessageDataService, type MessagePatch } from './messageDataService'
import { PARTIAL_SAVE_INTERVAL_MS, PartialAnswerSaver, type ArrivedTexts } from './partialAnswerSaver'
import { MessageStatus, type Message, type MessageContent } from './records'
import { errorText } from './serviceErrors'

/** A streamed piece of an answer, or the answer as stored at its end. */
export type MessageUpdate = StreamUpdate | Message

export interface SendCallbacks {
  onUserMessageCreated?: (message: Message) => void
  onAssistantMessageCreated?: (message: Message) => void
  onMessageUpdate?: (update: MessageUpdate) => void
}

export interface SendInput extends SendCallbacks {
  chatId: string
  content: MessageContent
  /** Either one means that no user message is stored: the question is stored already. */
  resend?: boolean
  skipUserMessage?: boolean
  aiProvider?: AIProviderService | null
  conversationMessages: AIMessage[]
}

export interface SendResult {
  success: boolean
  error?: string
  userMessage?: Message
  assistantMessage: Message | Record<string, never>
  /** Settles once the answer's final state is stored, or at once when no answer was started. */
  answerSettled: Promise<void>
}

export interface ResendInput extends SendCallbacks {
  chatId: string
  messageId: string
  aiProvider?: AIProviderService | null
  modelName: string
  systemPrompt?: string
  historyMsgCount?: number
  onMessagesDeleted?: (ids: string[]) => void
}

export interface ResendResult extends SendResult {
  deletedMessageIds: string[]
}

export interface AIServiceOutcome {
  success: boolean
  content?: string
  thinkContent?: string
  usage?: AIUsage
  error?: string
  raw?: unknown
  finishReason?: string
}

/** Finish reasons, as the providers and the AI SDK write them, that say the answer was blocked or broke. */
const FAILED_FINISH_MARKS = ['content_filter', 'content-filter', 'error', 'PROHIBITED']
/** The finish reason of an answer that simply ended; it says nothing about why the answer is empty. */
const NORMAL_FINISH = 'stop'
const EMPTY_ANSWER = 'AI响应内容为空'

const settled = Promise.resolve()

/**
 * The `short` of a streaming answer, for texts that only grow. Once the text is longer than the cut, its start no
 * longer changes, so the cut is kept instead of being made again: cutting reads the text, and reading a text that
 * was built piece by piece makes the engine copy all of it, which would make every piece cost the whole answer.
 */
function streamedShort(): (content: string) => string {
  let settledShort: string | undefined
  return (content) => {
    if (settledShort !== undefined) return settledShort
    const short = streamedShortText(content)
    if (content.length > STREAMED_SHORT_LENGTH) settledShort = short
    return short
  }
}

function isFilteredFinish(reason: string | undefined): boolean {
  return reason !== undefined && FAILED_FINISH_MARKS.some((mark) => reason.includes(mark))
}

/** The provider's raw answer if the database can keep it; an answer must never fail to be stored because of it. */
function storableRaw(raw: unknown): unknown {
  if (raw === undefined) return undefined
  try {
    structuredClone(raw)
    return raw
  } catch {
    return undefined
  }
}

/** The first wait before an answer's final state that storage refused is stored again; it doubles up to the longest. */
const FIRST_STORE_RETRY_MS = 2000
const LONGEST_STORE_RETRY_MS = 30_000

/** What the answer on screen says when its final state could not be stored. */
function notSavedText(cause: string): string {
  return `回答未能保存：${cause}。存储恢复后会自动保存，在此之前请复制保留上面的内容`
}

/** The error text of an answer that did not complete. */
function answerErrorText(outcome: AIServiceOutcome): string {
  // An answer that ended normally but said nothing: "stop" alone would read as the error.
  if (outcome.finishReason === NORMAL_FINISH) return EMPTY_ANSWER
  return outcome.finishReason || outcome.error || 'AI响应失败'
}

/**
 * The final state of an answer from the request's outcome. A failure that brought no texts of its own (the client
 * gave up without them) keeps the texts that arrived before it, which the partial saves may have stored already.
 */
export function finalAnswerPatch(outcome: AIServiceOutcome, arrived?: ArrivedTexts): MessagePatch {
  const { content, thinkContent, usage } = outcome
  const raw = storableRaw(outcome.raw)
  if (outcome.success && content && !isFilteredFinish(outcome.finishReason)) {
    return { content, thinkContent, status: MessageStatus.COMPLETED, usage, raw }
  }
  // Reasoning that arrived is kept, so an answer that only thought still shows what it thought.
  return {
    content: content || arrived?.content || '',
    thinkContent: thinkContent || arrived?.thinkContent || undefined,
    errorMsg: answerErrorText(outcome),
    status: MessageStatus.ERROR,
    usage,
    raw,
  }
}

/**
 * Stores a question and its answer placeholder, runs the streamed request in the background and stores the
 * answer's final state. Every failure is answered as a result, never thrown.
 */
export class SendMessageDataService {
  private static instance: SendMessageDataService | undefined
  readonly messageService = MessageDataService.getInstance()
  readonly conversationService = ConversationService.getInstance()
  /** How long a streaming answer may stay silent before it is ended as stopped. */
  streamIdleTimeoutMs = STREAM_IDLE_TIMEOUT_MS
  /** How far the stored text of a streaming answer may trail what arrived. */
  partialSaveIntervalMs = PARTIAL_SAVE_INTERVAL_MS
  /** The first wait before a refused final state is stored again. */
  storeRetryMs = FIRST_STORE_RETRY_MS

  static getInstance(): SendMessageDataService {
    SendMessageDataService.instance ??= new SendMessageDataService()
    return SendMessageDataService.instance
  }

  validateAIProvider(client: AIProviderService | null | undefined): client is AIProviderService {
    return Boolean(client)
  }

  async sendMessage(input: SendInput): Promise<SendResult> {
    let userMessage: Message | undefined
    try {
      if (!this.validateAIProvider(input.aiProvider)) {
        return { success: false, error: 'AI配置无效，请检查模型和提供商设置', assistantMessage: {}, answerSettled: settled }
      }
      const client = input.aiProvider
      if (!input.skipUserMessage && !input.resend) {
        const created = await this.messageService.createMessage(input.chatId, input.content, 'user')
        if (!created.success) {
          return { success: false, error: created.error || '创建用户消息失败', assistantMessage: {}, answerSettled: settled }
        }
        userMessage = created.message
        input.onUserMessageCreated?.(userMessage)
      }
      // Noted before the placeholder exists, so that a load of the conversation never takes it for a leftover.
      const endAnswer = beginAnswer(input.chatId)
      const placeholder = await this.messageService.createMessage(input.chatId, '', 'assistant', {
        status: MessageStatus.WAITING,
        model: client.getModel(),
        provider: client.getProvider(),
      })
      if (!placeholder.success) {
        endAnswer()
        return { success: false, error: placeholder.error || '创建助手消息失败', userMessage, assistantMessage: {}, answerSettled: settled }
      }
      input.onAssistantMessageCreated?.(placeholder.message)
      const answerSettled = this.handleAIResponse(placeholder.message.id, input)
        .catch((error) => console.error('[SendMessageDataService] 处理AI响应失败:', error))
        .finally(endAnswer)
      return { success: true, userMessage, assistantMessage: placeholder.message, answerSettled }
    } catch (error) {
      console.error('[SendMessageDataService] 发送消息失败:', error)
      return { success: false, error: errorText(error, '发送消息失败'), userMessage, assistantMessage: {}, answerSettled: settled }
    }
  }

  /**
   * Runs the request for the placeholder and stores its outcome; the stored message goes to `onMessageUpdate`.
   * What arrives is stored as it streams. A storage failure never stops the answer: it streams on, and when its
   * final state cannot be stored it stays on screen, marked as not saved.
   */
  async handleAIResponse(messageId: string, input: SendInput): Promise<void> {
    const saver = new PartialAnswerSaver((patch) => this.messageService.updateMessage(messageId, patch), this.partialSaveIntervalMs)
    let final: MessagePatch
    try {
      await this.messageService.updateMessage(messageId, { status: MessageStatus.THINKING })
      const outcome = await this.callAIService({
        messageId,
        aiProvider: input.aiProvider!,
        conversationMessages: input.conversationMessages,
        idleTimeoutMs: this.streamIdleTimeoutMs,
        onUpdate: (update) => {
          saver.note(update)
          input.onMessageUpdate?.(update)
        },
      })
      await saver.stop()
      final = finalAnswerPatch(outcome, saver.arrived)
    } catch (error) {
      console.error('[SendMessageDataService] 处理AI响应失败:', error)
      await saver.stop()
      final = { content: saver.arrived?.content ?? '', errorMsg: errorText(error, '处理失败'), status: MessageStatus.ERROR }
    }
    const stored = await this.messageService.updateMessage(messageId, final)
    // A placeholder deleted meanwhile (its conversation, or a resend) has nothing left to show or to store.
    if (!stored.success && stored.code === 'not-found') return
    if (!stored.success) return this.keepUnsaved(messageId, final, stored.error, input)
    const readBack = await this.messageService.getMessage(messageId)
    if (readBack.success && readBack.message) input.onMessageUpdate?.(readBack.message)
  }

  /**
   * The answer's final state could not be stored: the answer on screen keeps everything that arrived, marked as
   * not saved, and storage gets at least the cause (or, when even that fails, a note outside the database), so
   * that a later start does not take it for an answer cut off by a closed page. The final state is then stored
   * again and again, further apart each time, until storage takes it (space was freed) or the answer is gone.
   */
  private async keepUnsaved(messageId: string, final: MessagePatch, cause: string, input: SendInput): Promise<void> {
    const errorMsg = notSavedText(cause)
    const content = final.content ?? ''
    input.onMessageUpdate?.({
      id: messageId,
      role: 'assistant',
      content,
      short: typeof content === 'string' ? streamedShortText(content) : '',
      thinkContent: final.thinkContent,
      usage: final.usage,
      status: MessageStatus.ERROR,
      errorMsg,
      timestamp: Date.now(),
    })
    const marked = await this.messageService.updateMessage(messageId, { status: MessageStatus.ERROR, errorMsg: UNSAVED_ANSWER_ERROR })
    if (!marked.success) rememberUnsavedAnswer(messageId)
    this.storeLater(messageId, final, input, this.storeRetryMs)
  }

  private storeLater(messageId: string, final: MessagePatch, input: SendInput, waitMs: number): void {
    setTimeout(async () => {
      const stored = await this.messageService.updateMessage(messageId, final)
      if (!stored.success && stored.code !== 'not-found') return this.storeLater(messageId, final, input, Math.min(waitMs * 2, LONGEST_STORE_RETRY_MS))
      forgetUnsavedAnswer(messageId)
      const readBack = stored.success ? await this.messageService.getMessage(messageId) : undefined
      if (readBack?.success && readBack.message) input.onMessageUpdate?.(readBack.message)
    }, waitMs)
  }

  async callAIService(request: {
    messageId: string
    aiProvider: AIProviderService
    conversationMessages: AIMessage[]
    onUpdate?: (update: StreamUpdate) => void
    idleTimeoutMs?: number
  }): Promise<AIServiceOutcome> {
    try {
      const { onUpdate } = request
      const short = streamedShort()
      const response = await request.aiProvider.sendRequest(request.conversationMessages, {
        stream: true,
        idleTimeoutMs: request.idleTimeoutMs,
        onUpdate: (content, thinkContent, isInThinking) =>
          onUpdate?.({
            id: request.messageId,
            content,
            thinkContent,
            role: 'assistant',
            status: isInThinking ? 'thinking' : 'generating',
            timestamp: Date.now(),
            short: short(content),
          }),
      })
      if (!response.success) {
        const { error, raw, content, thinkContent } = response
        return { success: false, error, raw, content, thinkContent }
      }
      const { content, thinkContent, usage, raw, finishReason } = response
      return { success: true, content, thinkContent, usage, raw, finishReason }
    } catch (error) {
      console.error('[SendMessageDataService] 调用AI服务失败:', error)
      return { success: false, error: '调用AI服务失败' }
    }
  }

  /** The id of the message stored right after the given one, if any. */
  async findNextMessageId(chatId: string, messageId: string): Promise<string | undefined> {
    const listed = await this.messageService.getChatMessages(chatId)
    if (!listed.success) return undefined
    const position = listed.messages.findIndex((message) => message.id === messageId)
    return position >= 0 ? listed.messages[position + 1]?.id : undefined
  }

  /** The content of the nearest user message stored before the given one, if any. */
  async findOriginalUserContent(chatId: string, messageId: string): Promise<MessageContent | undefined> {
    const listed = await this.messageService.getChatMessages(chatId)
    if (!listed.success) return undefined
    const position = listed.messages.findIndex((message) => message.id === messageId)
    for (let index = position - 1; index >= 0; index -= 1) {
      if (listed.messages[index].role === 'user') return listed.messages[index].content
    }
    return undefined
  }

  /**
   * Asks again from a message on: retrying a question cuts after it, regenerating an answer cuts at it. A cut
   * that cannot be made stops the resend, since asking again on top of the old answers would duplicate them.
   */
  async resendMessage(input: ResendInput): Promise<ResendResult> {
    const failed = (error: string, deletedMessageIds: string[] = []): ResendResult => ({
      success: false,
      error,
      assistantMessage: {},
      deletedMessageIds,
      answerSettled: settled,
    })
    try {
      const found = await this.messageService.getMessage(input.messageId)
      if (!found.success || !found.message) return failed('未找到要重发的消息')
      let cutId: string | undefined
      if (found.message.role === 'user') {
        cutId = await this.findNextMessageId(input.chatId, input.messageId)
      } else {
        if ((await this.findOriginalUserContent(input.chatId, input.messageId)) === undefined) return failed('未找到原始用户消息')
        cutId = input.messageId
      }
      let deletedMessageIds: string[] = []
      if (cutId !== undefined) {
        const cut = await this.messageService.deleteMessageAndAfter(cutId)
        if (!cut.success) return failed(cut.error)
        deletedMessageIds = cut.deletedMessageIds
        if (deletedMessageIds.length > 0) input.onMessagesDeleted?.(deletedMessageIds)
      }
      const context = await this.conversationService.buildConversationContext({
        chatId: input.chatId,
        modelName: input.modelName,
        systemPrompt: input.systemPrompt,
        historyMsgCount: input.historyMsgCount,
      })
      if (!context.success) return failed(context.error || '构建对话上下文失败', deletedMessageIds)
      const sent = await this.sendMessage({
        chatId: input.chatId,
        content: '',
        skipUserMessage: true,
        aiProvider: input.aiProvider,
        conversationMessages: context.messages,
        onUserMessageCreated: input.onUserMessageCreated,
        onAssistantMessageCreated: input.onAssistantMessageCreated,
        onMessageUpdate: input.onMessageUpdate,
      })
      return { ...sent, userMessage: undefined, deletedMessageIds }
    } catch (error) {
      console.error('[SendMessageDataService] 重发消息失败:', error)
      return failed(errorText(error, '重发消息失败'))
    }
  }
}
