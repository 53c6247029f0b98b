import { ref, shallowRef } from 'vue'
import { useRouter } from 'vue-router'
import { useMessage } from 'naive-ui'
import type { Chat } from '@/services/records'
import { useChatStore } from '@/stores/chat'
import { useEnvironmentStore } from '@/stores/environment'
import { useChat } from './useChat'

/** What the conversation list does with one conversation: open, delete, rename and pin it. */
export function useChatListActions() {
  const router = useRouter()
  const message = useMessage()
  const chatStore = useChatStore()
  const environment = useEnvironmentStore()
  const { deleteChatAndSwitch, updateChat } = useChat()

  const showRenameModal = ref(false)
  const currentRenameChat = shallowRef<Chat | null>(null)

  /** Stores the change and copies it onto the list entry; throws with the failure's text. */
  async function changeChat(chatId: string, changes: Partial<Pick<Chat, 'short' | 'pinned'>>): Promise<void> {
    const result = await updateChat(chatId, changes)
    if (!result.success) throw new Error(result.error || '更新失败')
    chatStore.updateChatInList(chatId, changes)
  }

  async function handleClickChatItem(item: Chat): Promise<void> {
    await router.push({ name: 'Chat', params: { uuid: item.id } })
    // A narrow window has room for the conversation or the list, not both.
    if (environment.isM) chatStore.isSidebarCollapsed = true
  }

  async function handleDeleteChatItem(item: Chat): Promise<void> {
    const result = await deleteChatAndSwitch(item.id)
    if (result.success) message.success('删除成功')
    else message.error(result.error || '删除失败')
  }

  function handleRenameChatItem(item: Chat): void {
    currentRenameChat.value = item
    showRenameModal.value = true
  }

  async function handleRenameConfirm(chatId: string, title: string): Promise<void> {
    try {
      await changeChat(chatId, { short: title })
      message.success('重命名成功')
    } catch (error) {
      console.error('重命名失败:', error)
      message.error('重命名失败')
    }
  }

  async function handlePinChatItem(item: Chat): Promise<void> {
    const pinned = !item.pinned
    try {
      await changeChat(item.id, { pinned })
      message.success(pinned ? '置顶成功' : '取消置顶成功')
    } catch (error) {
      console.error('置顶操作失败:', error)
      message.error('置顶操作失败')
    }
  }

  return {
    showRenameModal,
    currentRenameChat,
    handleDeleteChatItem,
    handleRenameChatItem,
    handleRenameConfirm,
    handleClickChatItem,
    handlePinChatItem,
  }
}
