import { computed } from 'vue'
import { useRouter } from 'vue-router'
import type { AIProviderService } from '@/providers/AIProviderService'
import { ConversationService } from '@/services/conversationService'
import { DRAFT_CHAT_ID, MessageStatus, type ImageRef, type Message, type MessageContent } from '@/services/records'
import { titleFromQuestion } from '@/services/summaryDataService'
import { SendMessageDataService, type MessageUpdate, type SendCallbacks } from '@/services/sendMessageDataService'
import { errorText } from '@/services/serviceErrors'
import { useChatStore } from '@/stores/chat'
import { useMessageStore, type MessagePatch } from '@/stores/message'
import { useModelStore } from '@/stores/model'
import { useSettingStore } from '@/stores/setting'
import { useChat } from './useChat'
import { useCurrentChatId } from './useCurrentChatId'
import { useProviderReadiness } from './providerReadiness'
import { latestPerFrame } from './latestPerFrame'
import { useRequestSteps } from './useRequestSteps'

/** What a send needs of a picture waiting in the input box: it is in the image store already. */
export type PendingImageRef = Pick<ImageRef, 'imageId' | 'alt' | 'mimeType'>

export interface SendInput {
  inputValue: string
  pendingImages: readonly PendingImageRef[]
}

export interface ResendCallbacks extends SendCallbacks {
  onMessagesDeleted?: (ids: string[]) => void
}

export type SendOutcome = { success: boolean; error?: string }

const BUSY_ERROR = '该会话正在处理消息，请稍后再试'
const NO_CLIENT_ERROR = '无法获取AI配置，请检查模型设置'
const FINAL_STATUSES: ReadonlySet<string> = new Set([MessageStatus.COMPLETED, MessageStatus.ERROR])

/** The trimmed text first, when there is one, then one reference per picture; a single item stands alone. */
export function buildMessageContent(input: SendInput): MessageContent {
  const text = input.inputValue.trim()
  const items: Array<string | ImageRef> = text ? [text] : []
  for (const image of input.pendingImages) items.push({ type: 'image', imageId: image.imageId, alt: image.alt, mimeType: image.mimeType })
  return items.length === 1 ? items[0] : items
}

/**
 * Sends messages into the conversation on screen, and asks again from an earlier message. A conversation is
 * busy from the start of a send or resend until its answer's final state is stored, so that no retry, edit or
 * deletion races the stream and a conversation never holds two streams.
 */
export function useSendMessage() {
  const router = useRouter()
  const { chatId } = useCurrentChatId()
  const chatStore = useChatStore()
  const messageStore = useMessageStore()
  const settingStore = useSettingStore()
  const modelStore = useModelStore()
  const { createChat, summarizeChat } = useChat()
  const { buildSystemPrompt, historyLimit, prepareAIProvider } = useRequestSteps()
  const { requestRefusal } = useProviderReadiness()
  const service = SendMessageDataService.getInstance()
  const conversations = ConversationService.getInstance()

  const isProcessing = computed(() => chatStore.isChatBusy(chatId.value))

  /** Marks the conversation busy; the returned function clears the mark, once, however often it is called. */
  function holdBusy(id: string): () => void {
    chatStore.setChatBusy(id, true)
    let held = true
    return () => {
      if (!held) return
      held = false
      chatStore.setChatBusy(id, false)
    }
  }

  /** Starts the title of a new conversation once its first question has its first completed answer. */
  function checkAndTriggerSummary(id: string): void {
    if (!settingStore.enableAiSummary) return
    if (!chatStore.chatList.some((chat) => chat.id === id) || !messageStore.hasMessages(id)) return
    const messages = messageStore.getMessages(id)
    const questions = messages.filter((message) => message.role === 'user').length
    const answers = messages.filter((message) => message.role === 'assistant' && message.status === MessageStatus.COMPLETED).length
    if (questions !== 1 || answers !== 1) return
    void summarizeChat(id).then((result) => {
      if (!result.success) console.warn('[useSendMessage] 生成会话标题失败:', result.error)
      else if (result.title) console.log('[useSendMessage] 会话标题已生成:', result.title)
    })
  }

  /**
   * Keeps the message store and the list entry in step with what the service stores, then tells the caller.
   * Streamed pieces reach the store at most once per frame, the latest of them; the final state at once.
   */
  function storeCallbacks(id: string, callbacks: SendCallbacks, titleCheck: boolean): SendCallbacks {
    const added = (message: Message) => {
      messageStore.addMessage(id, message)
      void chatStore.refreshChatMetadata(id)
    }
    const streamed = latestPerFrame((update: MessageUpdate) => messageStore.updateMessage(id, update as MessagePatch))
    return {
      onUserMessageCreated(message) {
        added(message)
        callbacks.onUserMessageCreated?.(message)
      },
      onAssistantMessageCreated(message) {
        added(message)
        callbacks.onAssistantMessageCreated?.(message)
      },
      onMessageUpdate(update: MessageUpdate) {
        const final = FINAL_STATUSES.has(update.status)
        if (final) {
          streamed.drop()
          messageStore.updateMessage(id, update as MessagePatch)
        } else {
          streamed.push(update)
        }
        callbacks.onMessageUpdate?.(update)
        if (!final) return
        void chatStore.refreshChatMetadata(id)
        if (titleCheck && update.role === 'assistant' && update.status === MessageStatus.COMPLETED) checkAndTriggerSummary(id)
      },
    }
  }

  /** Turns the draft conversation into a stored one and moves the page to it. */
  async function ensureRealChat(content: MessageContent): Promise<{ id: string } | { error: string }> {
    const created = await createChat(settingStore.enableAiSummary ? '' : titleFromQuestion(content))
    if (!created.success) return { error: created.error || '创建新会话失败' }
    chatStore.addChatToList(created.chat)
    await router.push({ name: 'Chat', params: { uuid: created.chat.id } })
    return { id: created.chat.id }
  }

  /** Prepares the request from what is stored, then stores the question and the placeholder; the answer streams on. */
  async function sendMessageToChat(content: MessageContent, id: string, callbacks: SendCallbacks) {
    try {
      const aiProvider = prepareAIProvider(id)
      if (!aiProvider) return { success: false, error: NO_CLIENT_ERROR }
      const context = await conversations.buildConversationContext({
        chatId: id,
        modelName: modelStore.model,
        systemPrompt: buildSystemPrompt(id, content),
        historyMsgCount: historyLimit(id),
        currentUserMessage: content,
      })
      if (!context.success) return { success: false, error: context.error || '构建对话上下文失败' }
      const sent = await service.sendMessage({
        chatId: id,
        content,
        resend: false,
        aiProvider,
        conversationMessages: context.messages,
        ...storeCallbacks(id, callbacks, true),
      })
      return { success: sent.success, error: sent.error, answerSettled: sent.answerSettled }
    } catch (error) {
      console.error('[useSendMessage] 发送消息失败:', error)
      return { success: false, error: errorText(error, '请求失败，请稍后再试') }
    }
  }

  /** Clears the busy mark once the answer's final state is stored, or at once when no answer was started. */
  function releaseWhenSettled(release: () => void, answerSettled: Promise<void> | undefined): void {
    if (answerSettled) void answerSettled.finally(release)
    else release()
  }

  async function validateAndSend(input: SendInput, callbacks: SendCallbacks = {}): Promise<SendOutcome> {
    if (input.inputValue.trim() === '' && input.pendingImages.length === 0) return { success: false }
    const refused = await requestRefusal()
    if (refused) return { success: false, error: refused }
    let release: (() => void) | undefined
    try {
      let id = chatId.value
      const content = buildMessageContent(input)
      if (id === DRAFT_CHAT_ID) {
        const created = await ensureRealChat(content)
        if ('error' in created) return { success: false, error: created.error }
        id = created.id
      } else if (chatStore.isChatBusy(id)) {
        return { success: false, error: BUSY_ERROR }
      }
      release = holdBusy(id)
      const result = await sendMessageToChat(content, id, callbacks)
      releaseWhenSettled(release, result.answerSettled)
      return { success: result.success, error: result.error }
    } catch (error) {
      release?.()
      console.error('[useSendMessage] 发送消息异常:', error)
      return { success: false, error: errorText(error, '未知错误') }
    }
  }

  async function resendMessage(id: string, messageId: string, callbacks: ResendCallbacks = {}): Promise<SendOutcome> {
    const refused = await requestRefusal()
    if (refused) return { success: false, error: refused }
    if (chatStore.isChatBusy(id)) return { success: false, error: BUSY_ERROR }
    const release = holdBusy(id)
    try {
      const aiProvider: AIProviderService | undefined = prepareAIProvider(id)
      if (!aiProvider) {
        release()
        return { success: false, error: NO_CLIENT_ERROR }
      }
      const result = await service.resendMessage({
        chatId: id,
        messageId,
        aiProvider,
        modelName: modelStore.model,
        systemPrompt: buildSystemPrompt(id),
        historyMsgCount: historyLimit(id),
        ...storeCallbacks(id, callbacks, false),
        onMessagesDeleted(ids) {
          messageStore.dropMessages(id, ids)
          callbacks.onMessagesDeleted?.(ids)
        },
      })
      releaseWhenSettled(release, result.answerSettled)
      return { success: result.success, error: result.error }
    } catch (error) {
      release()
      console.error('[useSendMessage] 重发消息失败:', error)
      return { success: false, error: errorText(error, '重发消息失败') }
    }
  }

  return { validateAndSend, resendMessage, isProcessing }
}
