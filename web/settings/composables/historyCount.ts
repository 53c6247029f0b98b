import { ref, watch } from 'vue'
import { toast } from 'vue-sonner'
import { useSettingStore } from '@/stores/setting'

/**
 * The history count that a change of its number field stores: the field's number, whole and never below 0.
 * An emptied field, or text that is no number, gives nothing: it is not a choice of "no limit" (that is 0).
 */
export function historyCountFromField(value: string | number): number | null {
  const count = typeof value === 'number' ? value : Number.parseFloat(value)
  return Number.isFinite(count) ? Math.max(0, Math.trunc(count)) : null
}

/** What the user is told when they leave the field empty, with the count that stays in force. */
export function keptHistoryCountText(count: number): string {
  const kept = count === 0 ? '不限制' : `${count} 条`
  return `历史消息条数未填写，已保留原设置（${kept}）；如需不限制请填写 0`
}

/**
 * The history count's field. Every number typed is stored at once, but the field keeps what the user types
 * while they type (an emptied field stays empty, "2." stays "2.") and shows what was stored once it is left,
 * so it never ends up showing a number other than the one in force. Emptying the field stores nothing.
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
    const count = historyCountFromField(value)
    if (count !== null) settings.setHistoryMsgCount(count)
  }

  function finish(): void {
    editing = false
    if (historyCountFromField(text.value) === null) toast.info(keptHistoryCountText(settings.historyMsgCount))
    text.value = String(settings.historyMsgCount)
  }

  return { text, edit, finish }
}
