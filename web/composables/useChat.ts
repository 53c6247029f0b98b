import { useRouter } from 'vue-router'
import { AIProviderService } from '@/providers/AIProviderService'
import type { AIServiceConfig } from '@/providers/types'
import { ChatDataService, type ChatChanges } from '@/services/chatDataService'
import { settleInterruptedAnswers } from '@/services/interruptedAnswers'
import { MessageDataService } from '@/services/messageDataService'
import { DRAFT_CHAT_ID, type Chat, type Message, type ServiceResult } from '@/services/records'
import { errorText } from '@/services/serviceErrors'
import { SummaryDataService } from '@/services/summaryDataService'
import { useChatStore } from '@/stores/chat'
import { useMessageStore } from '@/stores/message'
import { useModelStore } from '@/stores/model'
import { useSettingStore } from '@/stores/setting'
import { useCurrentChatId } from './useCurrentChatId'
import { useProviderReadiness } from './providerReadiness'

export type ChatWithMessages = Chat & { messages: Message[] }

export type SummaryOutcome = { success: true; title?: string } | { success: false; error: string }

const SUMMARY_TEMPERATURE = 0.7
export const SUMMARY_MODEL_UNAVAILABLE = '总结模型当前不可用（供应商未开启或未选择该模型），未生成标题'
const CURRENT_MODEL_UNAVAILABLE = '当前模型不可用（供应商未开启或未选择该模型），未生成标题'

/** The thrown value's text for the composable's answers: an error's message, else "Unknown error". */
function thrownText(error: unknown): string {
  return error instanceof Error ? error.message : 'Unknown error'
}

/** Creates, changes, deletes, exports and titles conversations, keeping the chat and message stores in step. */
export function useChat() {
  const router = useRouter()
  const { chatId: currentChatId } = useCurrentChatId()
  const chatStore = useChatStore()
  const messageStore = useMessageStore()
  const settingStore = useSettingStore()
  const modelStore = useModelStore()
  const { isOffered } = useProviderReadiness()
  const chats = ChatDataService.getInstance()
  const messages = MessageDataService.getInstance()

  async function createChat(title?: string): Promise<ServiceResult<{ chat: Chat }>> {
    try {
      return await chats.createChat(title ?? '', settingStore.historyMsgCount)
    } catch (error) {
      console.error('[useChat] 创建聊天异常:', thrownText(error))
      return { success: false, error: thrownText(error) }
    }
  }

  async function updateChat(chatId: string, changes: ChatChanges): Promise<ServiceResult> {
    try {
      return await chats.updateChat(chatId, changes)
    } catch (error) {
      console.error('[useChat] 更新聊天异常:', thrownText(error))
      return { success: false, error: thrownText(error) }
    }
  }

  /** The conversation's messages for showing them, unfinished answers of closed pages settled; none on failure. */
  async function readMessages(chatId: string): Promise<Message[]> {
    const result = await messages.getChatMessages(chatId)
    return result.success ? settleInterruptedAnswers(chatId, result.messages) : []
  }

  /**
   * Deletes a conversation. When it is the one on screen, the page moves to the most recently updated other
   * conversation (or the draft); deleting another one from the list leaves the reader where they are.
   */
  async function deleteChatAndSwitch(chatId: string): Promise<{ success: boolean; error?: string }> {
    try {
      const wasOpen = currentChatId.value === chatId
      const deleted = await chats.deleteChat(chatId)
      let stop = deleted.success ? undefined : deleted.error || '删除聊天失败'
      let next: { id: string; messages: Message[]; readAtRevision: number } | undefined
      if (!stop && wasOpen) {
        const found = await chats.findNextActiveChat(chatId)
        if (!found.success) stop = found.error || '查找下一个激活聊天失败'
        else if (found.nextActiveChatId !== DRAFT_CHAT_ID) {
          const id = found.nextActiveChatId
          const readAtRevision = messageStore.messagesRevision(id)
          next = { id, messages: await readMessages(id), readAtRevision }
        }
      }
      if (stop) {
        console.error('[useChat] 删除聊天并查找下一个激活聊天失败:', stop)
        return { success: false, error: stop }
      }
      chatStore.removeChatFromList(chatId)
      messageStore.forgetMessages(chatId)
      if (!wasOpen) return { success: true }
      if (next) {
        await router.push({ name: 'Chat', params: { uuid: next.id } })
        messageStore.setLoadedMessages(next.id, next.messages, next.readAtRevision)
      } else {
        await router.push({ name: 'Layout' })
      }
      return { success: true }
    } catch (error) {
      console.error('[useChat] deleteChatAndSwitch 异常:', thrownText(error))
      return { success: false, error: thrownText(error) }
    }
  }

  async function exportChatHistory(): Promise<{ success: true; data: ChatWithMessages[] } | { success: false; error: string }> {
    const loaded = await chats.loadAllChats()
    if (!loaded.success) {
      const error = loaded.error || '获取聊天列表失败'
      console.error('[useChat] 导出聊天历史失败:', error)
      return { success: false, error }
    }
    const data = await Promise.all(
      loaded.chats.map(async (chat) => {
        const read = await messages.getChatMessages(chat.id)
        return { ...chat, messages: read.success ? read.messages : [] }
      }),
    )
    return { success: true, data }
  }

  /**
   * The client that writes titles: the separate summary pair when chosen, else the default pair. A pair that is
   * not on offer (its provider switched off, the model no longer chosen) is not asked: the title stays as it is.
   */
  async function summaryClient(): Promise<AIProviderService | { error: string }> {
    const separate = settingStore.enableSeparateSummaryModel && settingStore.summaryModel && settingStore.summaryProvider
    const providerKey = separate ? settingStore.summaryProvider : modelStore.provider
    const model = separate ? settingStore.summaryModel : modelStore.model
    const record = modelStore.getProvider(providerKey)
    if (!record) {
      console.error(separate ? '[useChat] 无法找到指定的总结模型提供商:' : '[useChat] 无法找到当前激活的模型提供商:', providerKey)
      return { error: separate ? '总结模型提供商不存在，请检查设置' : '当前模型提供商不存在，请检查设置' }
    }
    if (!isOffered(providerKey, model)) return { error: separate ? SUMMARY_MODEL_UNAVAILABLE : CURRENT_MODEL_UNAVAILABLE }
    const keyRefused = await modelStore.unlockKey(providerKey)
    if (keyRefused) return { error: keyRefused }
    const config: AIServiceConfig = {
      // The unlock may just have brought the key in.
      apiKey: modelStore.getProvider(providerKey)?.apiKey ?? '',
      baseURL: record.baseUrl,
      model,
      provider: providerKey,
      temperature: SUMMARY_TEMPERATURE,
    }
    return new AIProviderService(config)
  }

  /**
   * Asks a model for a title of the conversation's first exchange and stores it, unless the conversation got a
   * title (the user renamed it) while the model was writing.
   */
  async function summarizeChat(chatId: string): Promise<SummaryOutcome> {
    try {
      if (!settingStore.enableAiSummary) return { success: true }
      const stored = await messages.getChatMessages(chatId)
      if (!stored.success || stored.messages.length === 0) return { success: true }
      if (!SummaryDataService.canSummarize(stored.messages)) return { success: true }
      const client = await summaryClient()
      if (!(client instanceof AIProviderService)) return { success: false, error: client.error }
      const summary = await SummaryDataService.getInstance().generateSummary({ aiProvider: client, messages: stored.messages })
      if (!summary.success) return summary
      const written = await chats.setTitleIfUntitled(chatId, summary.title)
      if (!written.success) return { success: false, error: written.error }
      if (!written.stored) return { success: true }
      chatStore.updateChatInList(chatId, { short: summary.title })
      return { success: true, title: summary.title }
    } catch (error) {
      console.error('[useChat] 总结会话失败:', error)
      return { success: false, error: errorText(error, '总结会话失败') }
    }
  }

  return { createChat, updateChat, deleteChatAndSwitch, exportChatHistory, summarizeChat }
}
