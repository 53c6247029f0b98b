import { computed, onMounted, watch } from 'vue'
import { useRouter } from 'vue-router'
import { useMessage } from 'naive-ui'
import { afterFirstFrame } from '@/lib/afterFirstFrame'
import { ChatDataService } from '@/services/chatDataService'
import { FIRST_SCREEN_ROWS, readFirstScreen } from '@/services/firstScreenChats'
import { shortText } from '@/services/contentPreview'
import { DRAFT_CHAT_ID, type Chat, type Message } from '@/services/records'
import { useChatStore } from '@/stores/chat'
import { useMessageStore } from '@/stores/message'
import { useCurrentChatId } from './useCurrentChatId'

type Loaded<Payload> = ({ success: true } & Payload) | { success: false; error: string }

const thrownMessage = (error: unknown) => (error instanceof Error ? error.message : String(error))

/** The list entry's preview of its last message: its short text. */
function lastMessagePreview(messages: readonly Message[]): string {
  const last = messages.at(-1)
  if (!last) return ''
  return last.short || shortText(last.content)
}

/**
 * The chat page's loaders: the conversation list once per page, and a conversation's messages whenever the
 * address names one whose messages are not in memory. Only the load of the conversation now on screen may
 * change the screen: an earlier, slower load that ends after the reader moved on is ignored.
 */
export function useChatData() {
  const { chatId } = useCurrentChatId()
  const chatStore = useChatStore()
  const messageStore = useMessageStore()
  const router = useRouter()
  const message = useMessage()
  const service = ChatDataService.getInstance()
  let listLoaded = false
  /** Counts the conversation changes; a load started under an older count is no longer current. */
  let generation = 0

  const currentMessages = computed(() =>
    !chatId.value || chatId.value === DRAFT_CHAT_ID ? [] : messageStore.getMessages(chatId.value),
  )
  const isMsgListEmpty = computed(() => !messageStore.isLoadingMessages && currentMessages.value.length === 0)

  async function loadAllChats(): Promise<Loaded<{ chats: Chat[] }>> {
    console.log('[ChatData] 开始加载聊天列表')
    try {
      const result = await service.loadAllChats()
      if (result.success) {
        console.log('[ChatData] 聊天列表加载成功:', result.chats.length)
        return { success: true, chats: result.chats }
      }
      console.error('[ChatData] 聊天列表加载失败:', result.error)
      return { success: false, error: result.error }
    } catch (error) {
      console.error('[ChatData] 聊天列表加载异常:', error)
      return { success: false, error: thrownMessage(error) }
    }
  }

  async function loadChatMessages(id: string): Promise<Loaded<{ chat: Chat; messages: Message[] }>> {
    console.log('[ChatData] 开始加载聊天消息:', id)
    try {
      const result = await service.loadChatWithMessages(id)
      if (result.success) {
        console.log('[ChatData] 聊天消息加载成功:', result.messages.length)
        return { success: true, chat: result.chat, messages: result.messages }
      }
      console.error('[ChatData] 聊天消息加载失败:', result.error)
      return { success: false, error: result.error }
    } catch (error) {
      console.error('[ChatData] 聊天消息加载异常:', error)
      return { success: false, error: thrownMessage(error) }
    }
  }

  /**
   * Paints the list's first screen from the most recently created conversations and the pinned ones, which the
   * list shows on top once all are read, then reads them all: reading ten thousand records takes a while, which the first screen
   * should not wait for.
   */
  async function showFirstScreen(): Promise<void> {
    const first = await readFirstScreen()
    if (!first.success || first.chats.length === 0 || listLoaded) return
    chatStore.applyListRead(first.chats)
    if (first.chats.length >= FIRST_SCREEN_ROWS) await new Promise<void>((resolve) => afterFirstFrame(resolve))
  }

  async function initializeChatList(): Promise<void> {
    if (listLoaded) return
    chatStore.setLoadingChats(true)
    try {
      chatStore.startListRead()
      await showFirstScreen()
      const result = await loadAllChats()
      if (result.success) {
        // Reading ends with the last page sorted in and every record converted; drawing the whole list in a task
        // of its own keeps either task short with tens of thousands of conversations.
        await new Promise((resolve) => setTimeout(resolve, 0))
        chatStore.applyListRead(result.chats)
        listLoaded = true
      } else {
        console.error('[ChatData] 加载会话列表失败:', result.error)
        chatStore.setChatList([])
      }
    } catch (error) {
      console.error('[ChatData] 加载会话列表异常:', error)
      message.error('加载会话列表失败')
    } finally {
      chatStore.endListRead()
      chatStore.setLoadingChats(false)
    }
  }

  /** Marks every earlier load as stale; the loading mark belongs to the newest load alone. */
  function supersedeLoads(): number {
    generation += 1
    messageStore.setLoadingState(false)
    return generation
  }

  async function loadAndSyncChatMessages(id: string): Promise<void> {
    const load = supersedeLoads()
    messageStore.keepShown(id)
    if (!id || id === DRAFT_CHAT_ID) return
    if (messageStore.hasMessages(id)) {
      console.log('[ChatData] 消息已存在，跳过加载')
      return
    }
    const readAtRevision = messageStore.messagesRevision(id)
    messageStore.setLoadingState(true)
    try {
      const result = await loadChatMessages(id)
      if (load !== generation) {
        console.log('[ChatData] 已切换会话，忽略加载结果:', id)
        return
      }
      if (result.success) {
        messageStore.setLoadedMessages(id, result.messages, readAtRevision)
        if (!chatStore.chatList.some((chat) => chat.id === id)) chatStore.addChatToList(result.chat)
        chatStore.updateChatMetadata(id, {
          messageCount: result.messages.length,
          lastMsgPreview: lastMessagePreview(result.messages),
        })
        return
      }
      console.error(`[ChatData] 加载聊天 [${id}] 失败:`, result.error)
      messageStore.setMessages(id, [])
      message.error('加载聊天失败')
      await router.push({ name: 'Layout' })
    } finally {
      if (load === generation) messageStore.setLoadingState(false)
    }
  }

  watch(chatId, (id) => void loadAndSyncChatMessages(id), { immediate: true })
  onMounted(() => void initializeChatList())

  return {
    chatId,
    currentMessages,
    isMsgListEmpty,
    chatStore,
    messageStore,
    loadAllChats,
    loadChatMessages,
    initializeChatList,
    loadAndSyncChatMessages,
  }
}
