import { computed, type Ref } from 'vue'
import { getContentImages, stripContentImages } from '@/providers/content'
import type { Message, MessageContent } from '@/services/records'

/** A user message's pictures, shown as tiles, and the rest of its content, shown in the bubble. */
export function useUserMessageContent(message: Ref<Message>) {
  const isUser = computed(() => message.value.role === 'user')
  const userImages = computed(() => (isUser.value ? getContentImages(message.value.content) : []))
  const filteredUserContent = computed(
    () => (isUser.value ? stripContentImages(message.value.content) : message.value.content) as MessageContent | undefined,
  )
  return { userImages, filteredUserContent }
}
