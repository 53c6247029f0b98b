/**
 * Keys typed before a click belong to the element that had the focus when they were typed.
 *
 * A web view may hand the page a click before keys that were typed earlier: WebKitGTK sends key events one at a
 * time, each once the page has handled the one before, while mouse events take their own way. A click into
 * another field then overtakes keys still waiting behind a busy page, and they would land in the field clicked.
 * Every key and mouse event carries the time its key or button was pressed, so a key that arrives stamped
 * earlier than a click that came before it is taken from the element focused now and handed to the one that
 * had the focus at that click: its keydown listeners see it, and a text field gets its text or deletion.
 * Keys of an input method's composition stay where they arrive, as the composition does.
 */

/** Clicks remembered while keys typed before them may still arrive; older ones no longer matter. */
const REMEMBERED_CLICKS = 32

interface Click {
  time: number
  focused: Element | null
}

/** Fields whose text the page can edit at the caret while they are not focused. */
const TEXT_INPUT_TYPES = new Set(['text', 'search', 'url', 'tel', 'password'])

function editableText(element: Element | null): HTMLInputElement | HTMLTextAreaElement | undefined {
  const field = element instanceof HTMLTextAreaElement || (element instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(element.type))
  if (!field || element.disabled || element.readOnly) return undefined
  return element
}

/** The text a key types, or undefined for a key that types none (or a shortcut). */
function typedText(event: KeyboardEvent): string | undefined {
  if (event.ctrlKey || event.metaKey || event.altKey) return undefined
  return [...event.key].length === 1 ? event.key : undefined
}

/** The key's edit applied at the caret of a field that no longer has the focus, announced as typing would be. */
function applyEdit(field: HTMLInputElement | HTMLTextAreaElement, event: KeyboardEvent): boolean {
  const start = field.selectionStart ?? field.value.length
  const end = field.selectionEnd ?? start
  const text = typedText(event)
  const deletes = event.key === 'Backspace' || event.key === 'Delete'
  if (text === undefined && !deletes) return false
  let [from, to] = [start, end]
  // A deletion with no selection takes one character (not half of a surrogate pair) before or after the caret.
  if (deletes && start === end && event.key === 'Backspace') from -= [...field.value.slice(0, start)].at(-1)?.length ?? 0
  if (deletes && start === end && event.key === 'Delete') to += [...field.value.slice(end)][0]?.length ?? 0
  if (text === undefined && from === to) return false
  field.setRangeText(text ?? '', from, to)
  const caret = from + (text?.length ?? 0)
  field.setSelectionRange(caret, caret)
  const inputType = text !== undefined ? 'insertText' : event.key === 'Delete' ? 'deleteContentForward' : 'deleteContentBackward'
  field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType, data: text ?? null }))
  return true
}

/**
 * Starts handing keys typed before a click to the element focused at that click, in this window; returns the
 * function that stops it.
 */
export function routeKeysTypedBeforeClick(view: Window = window): () => void {
  const clicks: Click[] = []
  const handedOver = new WeakSet<Event>()
  const editedFields = new Set<HTMLInputElement | HTMLTextAreaElement>()
  let changeTimer: ReturnType<typeof setTimeout> | undefined

  /** Owners of fields changed while unfocused learn of it as of a field left after typing, once the run ends. */
  function announceChanges(): void {
    changeTimer = undefined
    for (const field of editedFields) field.dispatchEvent(new Event('change', { bubbles: true }))
    editedFields.clear()
  }

  function noteClick(event: MouseEvent): void {
    clicks.push({ time: event.timeStamp, focused: view.document.activeElement })
    if (clicks.length > REMEMBERED_CLICKS) clicks.shift()
  }

  /** The element focused when the key was typed, when a click has taken the focus from it since. */
  function ownerBeforeClick(event: KeyboardEvent): Element | null | undefined {
    // Keys arrive in the order they were typed, so clicks older than this key matter to no later key either.
    while (clicks.length > 0 && clicks[0].time <= event.timeStamp) clicks.shift()
    const focused = clicks[0]?.focused
    return clicks.length > 0 && focused !== view.document.activeElement ? focused : undefined
  }

  function routeKey(event: KeyboardEvent): void {
    if (handedOver.has(event) || event.isComposing || event.key === 'Process') return
    const owner = ownerBeforeClick(event)
    if (owner === undefined) return
    event.preventDefault()
    event.stopImmediatePropagation()
    if (event.type !== 'keydown' || !owner?.isConnected) return
    const copy = new KeyboardEvent('keydown', { ...eventInit(event), bubbles: true, cancelable: true, composed: true })
    handedOver.add(copy)
    const field = editableText(owner)
    if (!owner.dispatchEvent(copy) || !field || !applyEdit(field, event)) return
    editedFields.add(field)
    changeTimer ??= setTimeout(announceChanges)
  }

  view.addEventListener('mousedown', noteClick, true)
  view.addEventListener('keydown', routeKey, true)
  view.addEventListener('keyup', routeKey, true)
  return () => {
    view.removeEventListener('mousedown', noteClick, true)
    view.removeEventListener('keydown', routeKey, true)
    view.removeEventListener('keyup', routeKey, true)
    if (changeTimer !== undefined) clearTimeout(changeTimer)
  }
}

function eventInit(event: KeyboardEvent): KeyboardEventInit {
  const { key, code, location, repeat, ctrlKey, shiftKey, altKey, metaKey } = event
  return { key, code, location, repeat, ctrlKey, shiftKey, altKey, metaKey }
}
