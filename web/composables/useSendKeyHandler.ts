import type { Ref } from 'vue'
import type { InputInst } from 'naive-ui'
import { useSettingStore } from '@/stores/setting'

export interface SendKeyHandlerOptions {
  /** The input component; its textarea is where a new line goes in. */
  inputRef: Ref<InputInst | null>
  getCurrentValue: () => string
  setInputValue: (text: string) => void
  onSend: () => void
}

/** Key code that browsers report for every key an input method takes while composing. */
const IME_PROCESS_KEY = 229

/**
 * Enter sends, and Enter with Ctrl or Command starts a new line; the setting `sendMessageWithModifier`
 * swaps the two. An Enter that commits an input method's candidate (Chinese, Japanese) belongs to the
 * input method and never sends.
 */
export function useSendKeyHandler(options: SendKeyHandlerOptions) {
  const setting = useSettingStore()

  function insertNewLine(event: KeyboardEvent): void {
    event.preventDefault()
    const textarea = options.inputRef.value?.textareaElRef
    if (!textarea) return
    const start = textarea.selectionStart
    const end = textarea.selectionEnd
    const text = options.getCurrentValue()
    options.setInputValue(`${text.slice(0, start)}\n${text.slice(end)}`)
    setTimeout(() => textarea.setSelectionRange(start + 1, start + 1), 0)
  }

  function handleKeyDown(event: KeyboardEvent): void {
    if (event.key !== 'Enter') return
    if (event.isComposing || event.keyCode === IME_PROCESS_KEY) return
    const withModifier = event.ctrlKey || event.metaKey
    if (withModifier === setting.sendMessageWithModifier) {
      event.preventDefault()
      options.onSend()
    } else {
      insertNewLine(event)
    }
  }

  return { handleKeyDown, insertNewLine }
}
