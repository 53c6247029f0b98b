import { useMessage } from 'naive-ui'
import { contentToText } from '@/providers/content'
import type { MessageContent } from '@/services/records'

/** Copies a message's text form to the clipboard; says so only once the write succeeded, and says nothing else. */
export function useMessageCopy() {
  const toast = useMessage()

  async function copyContent(content: MessageContent): Promise<void> {
    try {
      await navigator.clipboard.writeText(contentToText(content))
    } catch {
      return
    }
    toast.success('内容已复制到剪贴板')
  }

  return { copyContent }
}
