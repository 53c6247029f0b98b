import { nextTick, onMounted, ref, watch, type Ref } from 'vue'
import type { InputInst } from 'naive-ui'

/** Puts the caret in the input box when it appears and whenever the conversation changes. */
export function useInputFocus(chatId: Ref<string>) {
  const inputRef = ref<InputInst | null>(null)

  async function focusInput(): Promise<void> {
    console.log('Prepare input focused')
    await nextTick()
    // A box hidden by the layout (the draft page's other block) cannot take the focus, so the visible one keeps it.
    inputRef.value?.focus()
    console.log('Input focused')
  }

  onMounted(() => void focusInput())
  watch(chatId, () => void focusInput())

  return { inputRef, focusInput }
}
