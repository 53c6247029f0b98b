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
  /** Only modifiers are down so far, or a key that cannot be named: the recorder waits for the main key. */
  | { kind: 'waiting' }
  | { kind: 'missing-modifier' }
  | { kind: 'combination'; accelerator: string }

export const MISSING_MODIFIER_TEXT = '快捷键需要包含至少一个修饰键（Command/Ctrl/Option/Shift）'

const MODIFIER_KEYS = ['Meta', 'Control', 'Alt', 'Shift'] as const

/**
 * Key values of the logo key (Windows key, Command). Browsers call it "Meta"; some engines report "Super"
 * or the older "OS" on Linux, and do not set `metaKey` while it is held.
 */
const SUPER_KEYS: ReadonlySet<string> = new Set(['Meta', 'Super', 'OS'])

/** Whether the key press is the logo key itself; the recorder then counts it as held until its release. */
export function isSuperKey(key: string): boolean {
  return SUPER_KEYS.has(key)
}

/**
 * The main keys the global-shortcut plug-in can register besides single printable ASCII characters and
 * F1 to F24, as the recorder writes them (upper case). A key outside these cannot be named in an
 * accelerator, so the recorder ignores it instead of recording a combination the plug-in refuses.
 */
const NAMED_MAIN_KEYS: ReadonlySet<string> = new Set([
  'SPACE', 'RETURN', 'ENTER', 'TAB', 'ESCAPE', 'BACKSPACE', 'DELETE', 'INSERT', 'HOME', 'END', 'PAGEUP', 'PAGEDOWN',
  'ARROWUP', 'ARROWDOWN', 'ARROWLEFT', 'ARROWRIGHT', 'PRINTSCREEN', 'PAUSE',
])

function isNamedMainKey(name: string): boolean {
  const upper = name.toUpperCase()
  if (NAMED_MAIN_KEYS.has(upper)) return true
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(upper)) return true
  return name.length === 1 && name > ' ' && name < '\x7f'
}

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

/** The letter or digit of a physical key code ("KeyK", "Digit1"), or nothing for other codes. */
function characterOfCode(code: string): string | undefined {
  if (/^Key[A-Z]$/.test(code)) return code.slice('Key'.length)
  if (/^Digit[0-9]$/.test(code)) return code.slice('Digit'.length)
  return undefined
}

/**
 * The main key's name. With Alt held the key value is often another character (Option+K gives "˚" on a
 * Mac), so letters and digits are then taken from the physical key code. A key whose value the engine
 * cannot identify (Shift+Tab arrives as "Unidentified" in some engines) is named by its code when the
 * code names one; otherwise it has no name.
 */
function mainKeyName({ key, code, altKey }: RecordedKeyPress): string | undefined {
  if (key === ' ') return 'Space'
  if (key === 'Escape' || key === 'Tab') return key
  if (key === 'Enter') return 'Return'
  // "+" joins the parts of an accelerator, so the key itself goes by its name.
  if (key === '+') return 'Plus'
  if (code === 'Space') return 'Space'
  if (altKey && characterOfCode(code)) return characterOfCode(code)
  if (key === 'Unidentified') return code === 'Tab' ? 'Tab' : characterOfCode(code)
  return isNamedMainKey(key) ? key : undefined
}

/** What one key press in the recorder means. */
export function recordKeyPress(press: RecordedKeyPress, mac: boolean): RecorderStep {
  if ((MODIFIER_KEYS as readonly string[]).includes(press.key) || isSuperKey(press.key)) return { kind: 'waiting' }
  const mainKey = mainKeyName(press)
  if (mainKey === undefined) return { kind: 'waiting' }
  const held = [press.metaKey, press.ctrlKey, press.altKey, press.shiftKey]
  const entries: string[] = MODIFIER_KEYS.filter((_, index) => held[index])
  entries.push(mainKey)
  if (entries.length < 2) return { kind: 'missing-modifier' }
  return { kind: 'combination', accelerator: formatAccelerator(entries, mac) }
}

/** What "重置" applies; it differs from the setting's first default on purpose. */
export function resetAccelerator(mac: boolean): string {
  return mac ? 'Option+Space' : 'Alt+Space'
}
