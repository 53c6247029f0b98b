import { computed, ref, watch, type Ref } from 'vue'
import { MessageStatus, type Message } from '@/services/records'

const UNFINISHED: ReadonlySet<string> = new Set([MessageStatus.THINKING, MessageStatus.GENERATING, MessageStatus.WAITING])

/**
 * The think block of an answer: live while the answer is unfinished, folded by itself when the reasoning ends
 * and when the answer completes, opened by itself when the first reasoning arrives.
 */
export function useThinkingBlock(message: Ref<Message>) {
  const isExpanded = ref(false)
  const hasThinkContent = computed(() => Boolean(message.value.thinkContent))
  const status = computed(() => message.value.status)
  const isLive = computed(() => hasThinkContent.value && UNFINISHED.has(status.value))
  const isShown = computed(() => isLive.value || isExpanded.value)
  /** The reasoning itself is streaming (not the answer after it). */
  const isReasoning = computed(() => isLive.value && status.value === MessageStatus.THINKING)
  const title = computed(() => (isReasoning.value ? '模型正在思考中' : '思考过程'))

  watch(status, (newStatus, oldStatus) => {
    console.log('[ThinkingBlock] Status changed:', {
      messageId: message.value.id,
      oldStatus,
      newStatus,
      hasThinkContent: hasThinkContent.value,
      isExpanded: isExpanded.value,
    })
    if (!hasThinkContent.value) return
    if (oldStatus === MessageStatus.THINKING && newStatus === MessageStatus.GENERATING) {
      console.log('[ThinkingBlock] Thinking completed, auto-collapsing think content')
      isExpanded.value = false
    } else if (newStatus === MessageStatus.COMPLETED) {
      console.log('[ThinkingBlock] Message completed, ensuring think content is collapsed')
      isExpanded.value = false
    }
  })

  watch(hasThinkContent, (has, had) => {
    if (has && !had && status.value === MessageStatus.THINKING) {
      console.log('[ThinkingBlock] First think content appeared, auto-expanding')
      isExpanded.value = true
    }
  })

  function toggle(): void {
    isExpanded.value = !isExpanded.value
  }

  return { isExpanded, hasThinkContent, isLive, isShown, isReasoning, title, toggle }
}
