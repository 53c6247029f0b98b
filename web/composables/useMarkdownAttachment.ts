import { useFileDialog } from '@vueuse/core'
import { useMessage } from 'naive-ui'
import { useEditAreaStore } from '@/stores/editArea'

const isMarkdownName = (name: string) => /\.(md|markdown)$/.test(name.toLowerCase())

/** Picks the one Markdown file whose text is appended to the next message; it lives in the editArea store. */
export function useMarkdownAttachment() {
  const store = useEditAreaStore()
  const message = useMessage()
  // Reset before each opening, so that choosing the same file again after removing it is seen as a change.
  const dialog = useFileDialog({ multiple: false, accept: '.md,.markdown', reset: true })

  dialog.onChange(async (files) => {
    const file = files?.[0]
    if (!file) return
    if (!isMarkdownName(file.name)) {
      message.error('仅支持 Markdown 文件（.md 或 .markdown）')
      return
    }
    let content: string
    try {
      content = await file.text()
    } catch (error) {
      console.warn('useMarkdownAttachment: 读取附件失败:', error)
      return
    }
    store.setPendingAttachment({ name: file.name, content })
  })

  function openFileSelector(): void {
    dialog.open()
  }

  function removePendingAttachment(): void {
    store.setPendingAttachment(null)
  }

  function clearPendingAttachment(): void {
    store.setPendingAttachment(null)
  }

  return { openFileSelector, removePendingAttachment, clearPendingAttachment }
}
