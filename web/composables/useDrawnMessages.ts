import { onScopeDispose, shallowRef, watch, type Ref } from 'vue'
import type { Message } from '@/services/records'

/**
 * The message list as the view draws it. A list that only changed its messages (a streamed piece) is taken over
 * at the next animation frame, once for all the pieces that arrived meanwhile: the screen cannot show them any
 * sooner, and drawing each piece on its own would do the same work many times a frame. A list that gained or
 * lost messages, or belongs to another conversation, is taken over at once.
 */
export function useDrawnMessages(source: Ref<readonly Message[]>) {
  const drawn = shallowRef(source.value)
  let frame = 0

  function takeOver(): void {
    if (frame) cancelAnimationFrame(frame)
    frame = 0
    drawn.value = source.value
  }

  watch(source, (next) => {
    const current = drawn.value
    if (next.length !== current.length || next[0] !== current[0]) takeOver()
    else if (!frame) frame = requestAnimationFrame(takeOver)
  })

  onScopeDispose(() => {
    if (frame) cancelAnimationFrame(frame)
  })

  return drawn
}
