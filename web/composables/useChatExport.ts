import { useMessage } from 'naive-ui'
import type { Chat } from '@/services/records'
import { MessageDataService } from '@/services/messageDataService'
import { chatMarkdown, fileNameFromTitle } from '@/services/markdownExport'
import { saveMarkdownFile } from '@/services/markdownFileService'

/**
 * Writes one conversation to a Markdown file that the user chooses in the native save dialog. Its messages are read
 * from storage, so a conversation not opened since the page loaded exports whole. The user hears how the write went;
 * a cancelled dialog writes nothing and says nothing.
 */
export function useChatExport() {
  const toast = useMessage()

  async function exportChatMarkdown(chat: Pick<Chat, 'id' | 'short' | 'time'>): Promise<void> {
    try {
      const read = await MessageDataService.getInstance().getChatMessages(chat.id)
      if (!read.success) throw new Error(read.error)
      const text = chatMarkdown({ short: chat.short, time: chat.time, messages: read.messages })
      const path = await saveMarkdownFile(fileNameFromTitle(chat.short, '.md', '对话'), text)
      if (!path) return
      console.log('对话导出成功:', path)
      toast.success('对话导出成功')
    } catch (error) {
      console.error('[ChatExport] 导出对话失败:', error)
      toast.error('导出对话失败')
    }
  }

  return { exportChatMarkdown }
}
