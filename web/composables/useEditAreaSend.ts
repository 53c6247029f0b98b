import { computed, ref, watch, type Ref } from 'vue'
import { useMessage } from 'naive-ui'
import { useCurrentChatId } from '@/composables/useCurrentChatId'
import { useSendMessage } from '@/composables/useSendMessage'
import { DRAFT_CHAT_ID, type Message } from '@/services/records'
import { useChatStore } from '@/stores/chat'
import { useEditAreaStore } from '@/stores/editArea'
import type { PendingImages } from './usePendingImages'

/** The text that goes out: the box's text, then the whole Markdown attachment in brackets. */
export function composeMessageText(inputValue: string, attachment: { content: string } | null): string {
  return attachment ? `${inputValue}\n[附件内容：${attachment.content}]` : inputValue
}

/**
 * Sending from one input area: composes the text, takes the pending images along (also those still being
 * stored when the user sends) and clears what was sent once the user message is stored. A failed send
 * clears nothing and shows its error.
 */
export function useEditAreaSend(pending: PendingImages) {
  const store = useEditAreaStore()
  const chatStore = useChatStore()
  const message = useMessage()
  const { chatId } = useCurrentChatId()
  const { validateAndSend, isProcessing } = useSendMessage()
  /** This input area's send is being set up; a second Enter meanwhile would send the same text twice. */
  const isSending = ref(false)

  /** Images count as content: Enter sends them, so the button does too. */
  const canSend = computed(
    () => store.hasContent || pending.pendingImages.value.length > 0 || pending.isProcessingImage.value,
  )

  watch(
    isProcessing,
    (newVal, oldVal) => console.log('[EditArea] isProcessing 状态变化:', { oldVal, newVal, timestamp: new Date().toISOString() }),
    { immediate: true },
  )

  async function handleSend(): Promise<void> {
    console.log('[EditArea] handleSend 开始执行, isProcessing:', isProcessing.value)
    if (isSending.value) return
    isSending.value = true
    const fromDraft = chatId.value === DRAFT_CHAT_ID
    let release = () => {}
    try {
      await pending.whenStored()
      const images = [...pending.pendingImages.value]
      release = pending.reserve(images)
      store.setSendingFromDraft(fromDraft)
      const result = await validateAndSend(
        { inputValue: composeMessageText(store.inputValue, store.pendingAttachment), pendingImages: images },
        {
          onUserMessageCreated: (sent: Message) => {
            console.log('[EditArea] User message created:', sent.id)
            store.clearInput()
            pending.clearPendingImages()
            chatStore.scrollTo('bottom')
          },
          onAssistantMessageCreated: () => chatStore.scrollTo('bottom'),
          onMessageUpdate: () => {},
        },
      )
      if (!result.success && result.error) message.error(result.error)
    } finally {
      release()
      store.setSendingFromDraft(false)
      isSending.value = false
    }
  }

  return { handleSend, canSend, isSending: isSending as Readonly<Ref<boolean>> }
}
