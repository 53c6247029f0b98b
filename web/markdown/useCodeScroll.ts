import { inject, onMounted, type InjectionKey, type Ref } from 'vue'
import { readerState, setCodeScrollLeft } from '@/stores/readerState'

/** The id of the message whose text a Markdown view draws, for what its code blocks keep outside the view. */
export const MESSAGE_ID: InjectionKey<Ref<string>> = Symbol('markdown message id')

/**
 * Keeps how far a code block was scrolled sideways in the reader's state of its message, so that the block scrolls
 * back there when it is drawn again (its message came back into view). A block is known by its language and first
 * line, which stay the same while the rest of it streams in.
 */
export function useCodeScroll(scroller: Ref<HTMLElement | undefined>, code: Ref<string>, language: Ref<string>) {
  const messageId = inject(MESSAGE_ID, undefined)
  const blockKey = () => {
    const lineEnd = code.value.indexOf('\n')
    return `${language.value}\n${code.value.slice(0, lineEnd < 0 ? 200 : Math.min(lineEnd, 200))}`
  }

  onMounted(() => {
    const left = messageId?.value ? readerState(messageId.value)?.codeScrollLeft?.[blockKey()] : undefined
    if (left && scroller.value) scroller.value.scrollLeft = left
  })

  function rememberScroll(): void {
    if (messageId?.value && scroller.value) setCodeScrollLeft(messageId.value, blockKey(), scroller.value.scrollLeft)
  }

  return { rememberScroll }
}
