// The shortcut recorder's key table: a key press in the recorder field becomes an accelerator text such
// as "CommandOrControl+Shift+K", in the form the native side parses.

/** The parts of a key-down event that the recorder reads. */
export interface RecordedKeyPress {
  key: string
  code: string
  metaKey: boolean
  ctrlKey: boolean
  altKey: boolean
  shiftKey: boolean
}

export type RecorderStep =
  /** Only modifiers are down so far: the recorder waits for the main key. */
  | { kind: 'waiting' }
  | { kind: 'missing-modifier' }
  | { kind: 'combination'; accelerator: string }

export const MISSING_MODIFIER_TEXT = '快捷键需要包含至少一个修饰键（Command/Ctrl/Option/Shift）'

const MODIFIER_KEYS = ['Meta', 'Control', 'Alt', 'Shift'] as const

export function isMacUserAgent(agent: string = navigator.userAgent): boolean {
  return agent.includes('Mac')
}

function acceleratorPart(entry: string, mac: boolean): string {
  switch (entry) {
    case 'Meta':
      return 'Command'
    case 'Control':
    case 'Ctrl':
      return 'CommandOrControl'
    case 'Alt':
      return mac ? 'Option' : 'Alt'
    case 'Shift':
    case 'Space':
    case 'Return':
    case 'Tab':
    case 'Escape':
      return entry
    default:
      return entry.toUpperCase()
  }
}

/** The entries as one accelerator: each mapped by the table, blank ones dropped, joined with "+". */
export function formatAccelerator(entries: readonly string[], mac: boolean): string {
  return entries
    .filter((entry) => entry.trim() !== '')
    .map((entry) => acceleratorPart(entry, mac))
    .join('+')
}

/**
 * The main key's name. With Alt held the key value is often another character (Option+K gives "˚" on a
 * Mac), so letters and digits are then taken from the physical key code.
 */
function mainKeyName({ key, code, altKey }: RecordedKeyPress): string {
  if (key === ' ') return 'Space'
  if (key === 'Escape' || key === 'Tab') return key
  if (key === 'Enter') return 'Return'
  if (code === 'Space') return 'Space'
  if (altKey && code.startsWith('Key')) return code.slice('Key'.length)
  if (altKey && code.startsWith('Digit')) return code.slice('Digit'.length)
  return key
}

/** What one key press in the recorder means. */
export function recordKeyPress(press: RecordedKeyPress, mac: boolean): RecorderStep {
  if ((MODIFIER_KEYS as readonly string[]).includes(press.key)) return { kind: 'waiting' }
  const held = [press.metaKey, press.ctrlKey, press.altKey, press.shiftKey]
  const entries: string[] = MODIFIER_KEYS.filter((_, index) => held[index])
  const mainKey = mainKeyName(press)
  if (mainKey === 'Space' || mainKey.trim() !== '') entries.push(mainKey)
  if (entries.length < 2) return { kind: 'missing-modifier' }
  return { kind: 'combination', accelerator: formatAccelerator(entries, mac) }
}

/** What "重置" applies; it differs from the setting's first default on purpose. */
export function resetAccelerator(mac: boolean): string {
  return mac ? 'Option+Space' : 'Alt+Space'
}
