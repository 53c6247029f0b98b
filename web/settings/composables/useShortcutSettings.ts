import { computed, ref } from 'vue'
import { useGlobalShortcut } from '@/composables/useGlobalShortcut'
import { useSettingStore } from '@/stores/setting'
import { MISSING_MODIFIER_TEXT, isMacUserAgent, recordKeyPress, resetAccelerator } from './shortcutKeys'

/** How long the recorder field keeps its recorded text after it loses the focus. */
const CLEAR_AFTER_BLUR_MS = 100

function causeText(cause: unknown): string {
  return cause instanceof Error ? cause.message : String(cause)
}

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
    recording.value = true
  }

  function stopRecordingSoon(): void {
    setTimeout(() => {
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
      errorText.value = `更新失败: ${causeText(cause)}`
    } finally {
      recording.value = false
      options.field()?.blur()
    }
  }

  /** Every key press in the field is the recorder's; none types or reaches the page's own shortcuts. */
  async function recordKeyDown(event: KeyboardEvent): Promise<void> {
    event.preventDefault()
    event.stopPropagation()
    if (!recording.value) return
    const step = recordKeyPress(event, mac)
    if (step.kind === 'waiting') return
    if (step.kind === 'missing-modifier') {
      errorText.value = MISSING_MODIFIER_TEXT
      return
    }
    recordedText.value = step.accelerator
    await applyAccelerator(step.accelerator)
  }

  function reset(): Promise<void> {
    return applyAccelerator(resetAccelerator(mac))
  }

  return { recording, recordedText, errorText, hint, setEnabled, startRecording, stopRecordingSoon, recordKeyDown, reset }
}
