import { onScopeDispose, ref, type Ref } from 'vue'

const COPIED_DURATION_MS = 2000

/**
 * Copies a code block's raw text. `copied` turns true after a successful write and each press
 * turns it back 2 s after that press, so two quick presses end 2 s after the first one.
 */
export function useCodeCopy(code: Ref<string>) {
  const copied = ref(false)
  const timers = new Set<ReturnType<typeof setTimeout>>()

  async function copy(): Promise<void> {
    try {
      await navigator.clipboard.writeText(code.value)
    } catch (error) {
      console.error('复制失败:', error)
      return
    }
    copied.value = true
    const timer = setTimeout(() => {
      timers.delete(timer)
      copied.value = false
    }, COPIED_DURATION_MS)
    timers.add(timer)
  }

  onScopeDispose(() => {
    for (const timer of timers) clearTimeout(timer)
  })

  return { copied, copy }
}
