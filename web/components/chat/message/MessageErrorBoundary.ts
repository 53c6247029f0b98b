import { defineComponent, onErrorCaptured, ref, type PropType, type SlotsType } from 'vue'
import { renderFailure } from '@/markdown/renderMarkdown'

/**
 * Draws one message; when any part of it throws while drawing or updating, shows the message's text as plain
 * text under the notice "Markdown 渲染失败" instead, so that a broken message leaves the rest of the list, and
 * every other conversation, working. It stays on the plain text for as long as it lives: a message that failed
 * once would most likely fail again on its next piece.
 */
export default defineComponent({
  name: 'MessageErrorBoundary',
  props: {
    /**
     * What the failure view shows: the message's whole text. Asked for only on failure, so that a streamed piece
     * does not join (and compare) a long answer's whole text to give the prop.
     */
    text: { type: Function as PropType<() => string>, required: true },
  },
  slots: Object as SlotsType<{ default: () => unknown }>,
  setup(props, { slots }) {
    const failed = ref(false)
    onErrorCaptured((error) => {
      console.error('Markdown 渲染失败:', error)
      failed.value = true
      return false
    })
    return () => (failed.value ? renderFailure(props.text()) : slots.default())
  },
})
