import { computed, ref } from 'vue'
import { useGlobalShortcut } from '@/composables/useGlobalShortcut'
import { shortcutFailure } from '@/lib/failureAdvice'
import { useSettingStore } from '@/stores/setting'
import { MISSING_MODIFIER_TEXT, isMacUserAgent, isSuperKey, recordKeyPress, resetAccelerator } from './shortcutKeys'

/** How long the recorder field keeps its recorded text after it loses the focus. */
const CLEAR_AFTER_BLUR_MS = 100

/**
 * The global-shortcut settings: the switch, the recorder field and the reset. A setting changes only once
 * the native side has taken the change, so what is stored is always what is registered.
 */
export function useShortcutSettings(options: { field: () => HTMLElement | null | undefined }) {
  const settings = useSettingStore()
  const shortcut = useGlobalShortcut()
  const mac = isMacUserAgent()

  const recording = ref(false)
  const recordedText = ref('')
  const errorText = ref('')
  /** The logo key is down: some engines report it only by its own key events, never in `metaKey`. */
  let superHeld = false
  /** The clearing that follows leaving the field; a return to the field before it runs cancels it. */
  let clearTimer: ReturnType<typeof setTimeout> | undefined

  const hint = computed(() => (recording.value ? '按下要设置的快捷键组合...' : '点击输入框并按下快捷键来设置'))

  async function setEnabled(enabled: boolean): Promise<void> {
    if (await shortcut.toggleShortcut(enabled)) {
      settings.setEnableGlobalShortcut(enabled)
      errorText.value = ''
    } else {
      errorText.value = shortcut.error.value
    }
  }

  function startRecording(): void {
    clearTimeout(clearTimer)
    recording.value = true
  }

  function stopRecordingSoon(): void {
    superHeld = false
    clearTimeout(clearTimer)
    clearTimer = setTimeout(() => {
      recording.value = false
      recordedText.value = ''
    }, CLEAR_AFTER_BLUR_MS)
  }

  async function applyAccelerator(accelerator: string): Promise<void> {
    try {
      if (await shortcut.updateShortcut(accelerator)) {
        settings.setGlobalShortcut(accelerator)
        errorText.value = ''
      } else {
        errorText.value = shortcut.error.value
      }
    } catch (cause) {
      errorText.value = shortcutFailure(cause)
    } finally {
      recording.value = false
      options.field()?.blur()
    }
  }

  /** Every key press in the field is the recorder's; none types or reaches the page's own shortcuts. */
  async function recordKeyDown(event: KeyboardEvent): Promise<void> {
    event.preventDefault()
    event.stopPropagation()
    if (isSuperKey(event.key)) superHeld = true
    if (!recording.value) return
    const step = recordKeyPress(
      { key: event.key, code: event.code, metaKey: event.metaKey || superHeld, ctrlKey: event.ctrlKey, altKey: event.altKey, shiftKey: event.shiftKey },
      mac,
    )
    if (step.kind === 'waiting') return
    if (step.kind === 'missing-modifier') {
      errorText.value = MISSING_MODIFIER_TEXT
      return
    }
    recordedText.value = step.accelerator
    await applyAccelerator(step.accelerator)
  }

  function recordKeyUp(event: KeyboardEvent): void {
    if (isSuperKey(event.key)) superHeld = false
  }

  function reset(): Promise<void> {
    return applyAccelerator(resetAccelerator(mac))
  }

  return { recording, recordedText, errorText, hint, setEnabled, startRecording, stopRecordingSoon, recordKeyDown, recordKeyUp, reset }
}
