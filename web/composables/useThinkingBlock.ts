import { computed, ref, watch, type Ref } from 'vue'
import { MessageStatus, type Message } from '@/services/records'
import { readerState, setReasoningOpen } from '@/stores/readerState'

const UNFINISHED: ReadonlySet<string> = new Set([MessageStatus.THINKING, MessageStatus.GENERATING, MessageStatus.WAITING])

/**
 * The think block of an answer: live while the answer is unfinished, folded by itself when the reasoning ends
 * and when the answer completes, opened by itself when the first reasoning arrives.
 *
 * A message far from the screen is not drawn, so this block is made again when its message comes back. It
 * starts as the block it replaces was left: on a finished answer, as the reader last opened or folded it (kept
 * outside the view); on an unfinished one, as the automatic rules have left it by now.
 */
export function useThinkingBlock(message: Ref<Message>) {
  const hasThinkContent = computed(() => Boolean(message.value.thinkContent))
  const status = computed(() => message.value.status)
  const isLive = computed(() => hasThinkContent.value && UNFINISHED.has(status.value))
  const isExpanded = ref(isLive.value ? status.value === MessageStatus.THINKING : (readerState(message.value.id)?.reasoningOpen ?? false))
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
    // While the answer streams, its end folds the block whatever the reader chose, so only a finished answer's block keeps the choice.
    if (!isLive.value) setReasoningOpen(message.value.id, isExpanded.value)
  }

  return { isExpanded, hasThinkContent, isLive, isShown, isReasoning, title, toggle }
}
