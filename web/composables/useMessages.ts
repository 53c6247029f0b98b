import { contentToText } from '@/providers/content'
import type { MessageContent } from '@/services/records'
import { errorText } from '@/services/serviceErrors'
import { useChatStore } from '@/stores/chat'
import { useMessageStore, type StoreResult } from '@/stores/message'

/**
 * Deletes and edits single messages. Each instance lets one deletion and one edit run at a time; a second one of
 * the same kind is refused rather than queued, because the user would not see which of two clicks won.
 */
export function useMessages() {
  const messageStore = useMessageStore()
  const chatStore = useChatStore()
  let deletingMessageId: string | undefined
  let editingMessageId: string | undefined

  async function deleteMessage(chatId: string, messageId: string): Promise<StoreResult> {
    if (deletingMessageId !== undefined) return { success: false, error: '正在删除其他消息，请稍后再试' }
    deletingMessageId = messageId
    try {
      const result = await messageStore.removeMessages(chatId, [messageId])
      void chatStore.refreshChatMetadata(chatId)
      return result
    } catch (error) {
      console.error('[useMessages] 删除消息失败:', errorText(error, '删除消息失败'))
      return { success: false, error: errorText(error, '删除消息失败') }
    } finally {
      deletingMessageId = undefined
    }
  }

  async function editMessage(chatId: string, messageId: string, content: MessageContent): Promise<StoreResult> {
    if (editingMessageId !== undefined) return { success: false, error: '正在编辑其他消息，请稍后再试' }
    if (contentToText(content).trim() === '') return { success: false, error: '消息内容不能为空' }
    editingMessageId = messageId
    try {
      const result = await messageStore.editMessage(chatId, messageId, content)
      if (result.success) void chatStore.refreshChatMetadata(chatId)
      return result
    } catch (error) {
      console.error('[useMessages] 编辑消息失败:', errorText(error, '编辑消息失败'))
      return { success: false, error: errorText(error, '编辑消息失败') }
    } finally {
      editingMessageId = undefined
    }
  }

  return { deleteMessage, editMessage }
}
