import { useMessage } from 'naive-ui'
import type { Ref } from 'vue'
import { shownText } from '@/services/contentPreview'
import type { Message, MessageContent } from '@/services/records'
import { useChatStore } from '@/stores/chat'
import { useMessages } from './useMessages'
import { useSendMessage } from './useSendMessage'

const BUSY_ERROR = '该会话正在处理消息，请稍后再试'

/** The message of a failure as the toast shows it: an error's own, else the given text. */
function failureText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? shownText(error.message) : fallback
}

/**
 * What the message list does with one message: ask again from it, delete it, store an edited text. Each is
 * refused while the conversation is busy, and each tells the user how it went.
 */
export function useMsgListActions(chatId: Ref<string>) {
  const toast = useMessage()
  const chatStore = useChatStore()
  const { resendMessage } = useSendMessage()
  const { deleteMessage, editMessage } = useMessages()

  function refusedWhileBusy(): boolean {
    if (!chatStore.isChatBusy(chatId.value)) return false
    toast.error(BUSY_ERROR)
    return true
  }

  async function handleRetry(message: Message): Promise<void> {
    if (refusedWhileBusy()) return
    try {
      const result = await resendMessage(chatId.value, message.id)
      if (!result.success) throw new Error(result.error || '重发失败')
    } catch (error) {
      console.error('MsgList handleRetry error:', error)
      toast.error(failureText(error, '网络错误，请稍后再试'))
    }
  }

  async function handleDelete(message: Message): Promise<void> {
    if (refusedWhileBusy()) return
    try {
      const result = await deleteMessage(chatId.value, message.id)
      if (!result.success) throw new Error(result.error || '删除失败')
      toast.success('消息已删除')
    } catch (error) {
      console.error('MsgList handleDelete error:', error)
      toast.error(failureText(error, '删除失败，请稍后再试'))
    }
  }

  async function handleEdit(message: Message, content: MessageContent): Promise<void> {
    if (refusedWhileBusy()) return
    try {
      const result = await editMessage(chatId.value, message.id, content)
      if (!result.success) throw new Error(result.error || '编辑失败')
      toast.success('消息已编辑')
    } catch (error) {
      toast.error(failureText(error, '编辑失败，请稍后再试'))
    }
  }

  return { handleRetry, handleDelete, handleEdit }
}
