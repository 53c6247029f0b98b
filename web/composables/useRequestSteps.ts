import { AIProviderService } from '@/providers/AIProviderService'
import { DEFAULT_TEMPERATURE } from '@/providers/BaseAIProvider'
import type { AIServiceConfig } from '@/providers/types'
import type { Chat, MessageContent } from '@/services/records'
import { composeSystemText, matchMemoryRows, replyStyleInstructions } from '@/services/systemPrompt'
import { useChatStore } from '@/stores/chat'
import { useModelStore } from '@/stores/model'
import { useSettingStore } from '@/stores/setting'

/** A stored number, or nothing for an absent or cleared (null) one. */
function setValue(value: number | null | undefined): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined
}

/**
 * The parts of a request that depend on the conversation's own settings and the user's: its system text, its
 * history limit and the model client. Each reads the conversation's list entry when it runs, so a change made
 * in the per-conversation dialog applies from the next request.
 */
export function useRequestSteps() {
  const chatStore = useChatStore()
  const settingStore = useSettingStore()
  const modelStore = useModelStore()

  function chatEntry(chatId: string): Chat | undefined {
    return chatStore.chatList.find((chat) => chat.id === chatId)
  }

  /** The style instruction, the conversation's prompt and, for a new message, the memory rows it mentions. */
  function buildSystemPrompt(chatId: string, content?: MessageContent): string | undefined {
    const styleInstruction = replyStyleInstructions[settingStore.replyStyle] ?? ''
    try {
      const entry = chatEntry(chatId)
      const rows = content !== undefined && entry?.memoryTable ? entry.memoryTable : []
      return composeSystemText({ styleInstruction, systemPrompt: entry?.systemPrompt, memoryContents: matchMemoryRows(rows, content ?? '') })
    } catch (error) {
      console.error('[useSendMessage] 构建系统提示失败:', error)
      return styleInstruction || undefined
    }
  }

  /** The conversation's own limit when it has one, else the setting's; 0 means every message. */
  function historyLimit(chatId: string): number {
    return setValue(chatEntry(chatId)?.historyMsgCount) ?? settingStore.historyMsgCount
  }

  /** A client for the current default model with the conversation's own sampling values; nothing on failure. */
  function prepareAIProvider(chatId: string): AIProviderService | undefined {
    try {
      const record = modelStore.getProvider(modelStore.provider)
      if (!record) {
        console.error('[useSendMessage] 无法找到当前模型提供商:', modelStore.provider)
        return undefined
      }
      const entry = chatEntry(chatId)
      const config: AIServiceConfig = {
        apiKey: record.apiKey,
        baseURL: record.baseUrl,
        model: modelStore.model,
        provider: modelStore.provider,
        temperature: setValue(entry?.temperature) ?? DEFAULT_TEMPERATURE,
        maxTokens: setValue(entry?.maxTokens),
        topP: setValue(entry?.topP),
        frequencyPenalty: setValue(entry?.frequencyPenalty),
      }
      return new AIProviderService(config)
    } catch (error) {
      console.error('[useSendMessage] 创建AI服务失败:', error)
      return undefined
    }
  }

  return { buildSystemPrompt, historyLimit, prepareAIProvider }
}
