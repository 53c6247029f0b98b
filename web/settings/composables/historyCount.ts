import { ref, watch } from 'vue'
import { useSettingStore } from '@/stores/setting'

/**
 * The history count that a change of its number field stores: the field's number, whole and never below 0.
 * An emptied field, or text that is no number, gives 0, which means "no limit".
 */
export function historyCountFromField(value: string | number): number {
  const count = typeof value === 'number' ? value : Number.parseFloat(value)
  return Number.isFinite(count) ? Math.max(0, Math.trunc(count)) : 0
}

/**
 * The history count's field. Every change is stored at once, but the field keeps what the user types while
 * they type (an emptied field stays empty, "2." stays "2.") and shows what was stored once it is left, so it
 * never ends up showing a number other than the one in force.
 */
export function useHistoryCountField() {
  const settings = useSettingStore()
  const text = ref(String(settings.historyMsgCount))
  let editing = false

  // A change made elsewhere (another page of the program) shows unless the user is typing here.
  watch(
    () => settings.historyMsgCount,
    (count) => {
      if (!editing) text.value = String(count)
    },
  )

  function edit(value: string | number): void {
    editing = true
    text.value = String(value)
    settings.setHistoryMsgCount(historyCountFromField(value))
  }

  function finish(): void {
    editing = false
    text.value = String(settings.historyMsgCount)
  }

  return { text, edit, finish }
}
