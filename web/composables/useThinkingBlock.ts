import { computed, ref, watch, type Ref } from 'vue'
import { MessageStatus, type Message } from '@/services/records'
import { readerState, setReasoningOpen } from '@/stores/readerState'

const UNFINISHED: ReadonlySet<string> = new Set([MessageStatus.THINKING, MessageStatus.GENERATING, MessageStatus.WAITING])

function isLiveThinking(message: Message): boolean {
  return Boolean(message.thinkContent) && UNFINISHED.has(message.status)
}

/**
 * Whether a think block made now for the message starts open. A message far from the screen is not drawn, so its
 * block is made again when it comes back, and must start as the block it replaces was left: on a finished answer,
 * as the reader last opened or folded it (kept outside the view); on an unfinished one, as the automatic rules
 * have left it by now.
 */
export function thinkBlockStartsOpen(message: Message): boolean {
  if (isLiveThinking(message)) return message.status === MessageStatus.THINKING
  return readerState(message.id)?.reasoningOpen ?? false
}

/** The think block's title: the reasoning itself is streaming, or it is the reasoning of the answer. */
export function thinkBlockTitle(message: Message): string {
  return isLiveThinking(message) && message.status === MessageStatus.THINKING ? '模型正在思考中' : '思考过程'
}

/** Whether the think text is shown: while it streams, and while the block is open. */
export function thinkTextShown(message: Message, expanded: boolean): boolean {
  return isLiveThinking(message) || expanded
}

/**
 * The think block of an answer: live while the answer is unfinished, folded by itself when the reasoning ends
 * and when the answer completes, opened by itself when the first reasoning arrives.
 */
export function useThinkingBlock(message: Ref<Message>) {
  const hasThinkContent = computed(() => Boolean(message.value.thinkContent))
  const status = computed(() => message.value.status)
  const isLive = computed(() => isLiveThinking(message.value))
  const isExpanded = ref(thinkBlockStartsOpen(message.value))
  const isShown = computed(() => thinkTextShown(message.value, isExpanded.value))
  /** The reasoning itself is streaming (not the answer after it). */
  const isReasoning = computed(() => isLive.value && status.value === MessageStatus.THINKING)
  const title = computed(() => thinkBlockTitle(message.value))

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
