import { beforeEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import type { InputInst } from 'naive-ui'
import { useSettingStore } from '@/stores/setting'
import { useSendKeyHandler } from './useSendKeyHandler'

interface KeyCase {
  name: string
  withModifierSetting: boolean
  init: KeyboardEventInit & { keyCode?: number }
  outcome: 'send' | 'newline' | 'nothing'
}

const cases: KeyCase[] = [
  { name: 'Enter', withModifierSetting: false, init: { key: 'Enter' }, outcome: 'send' },
  { name: 'Shift+Enter', withModifierSetting: false, init: { key: 'Enter', shiftKey: true }, outcome: 'send' },
  { name: 'Alt+Enter', withModifierSetting: false, init: { key: 'Enter', altKey: true }, outcome: 'send' },
  { name: 'Ctrl+Enter', withModifierSetting: false, init: { key: 'Enter', ctrlKey: true }, outcome: 'newline' },
  { name: 'Cmd+Enter', withModifierSetting: false, init: { key: 'Enter', metaKey: true }, outcome: 'newline' },
  { name: 'Enter', withModifierSetting: true, init: { key: 'Enter' }, outcome: 'newline' },
  { name: 'Shift+Enter', withModifierSetting: true, init: { key: 'Enter', shiftKey: true }, outcome: 'newline' },
  { name: 'Ctrl+Enter', withModifierSetting: true, init: { key: 'Enter', ctrlKey: true }, outcome: 'send' },
  { name: 'Cmd+Enter', withModifierSetting: true, init: { key: 'Enter', metaKey: true }, outcome: 'send' },
  { name: 'a letter', withModifierSetting: false, init: { key: 'a' }, outcome: 'nothing' },
  { name: 'Enter composing a candidate', withModifierSetting: false, init: { key: 'Enter', isComposing: true }, outcome: 'nothing' },
  { name: 'Ctrl+Enter composing', withModifierSetting: true, init: { key: 'Enter', ctrlKey: true, isComposing: true }, outcome: 'nothing' },
  { name: 'Enter with the input-method key code', withModifierSetting: false, init: { key: 'Enter', keyCode: 229 }, outcome: 'nothing' },
]

function setUp(text: string, selection: [number, number]) {
  const textarea = document.createElement('textarea')
  document.body.append(textarea)
  const value = ref(text)
  textarea.value = text
  textarea.setSelectionRange(...selection)
  const sends: string[] = []
  const inputRef = ref({ textareaElRef: textarea } as unknown as InputInst)
  const handler = useSendKeyHandler({
    inputRef,
    getCurrentValue: () => value.value,
    setInputValue: (next) => {
      value.value = next
      textarea.value = next
    },
    onSend: () => sends.push(value.value),
  })
  return { handler, value, sends, textarea }
}

function keyEvent(init: KeyboardEventInit & { keyCode?: number }): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { ...init, cancelable: true })
  if (init.keyCode !== undefined) Object.defineProperty(event, 'keyCode', { value: init.keyCode })
  return event
}

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  document.body.innerHTML = ''
})

describe('send keys', () => {
  it.each(cases)('$name with the modifier setting $withModifierSetting: $outcome', ({ withModifierSetting, init, outcome }) => {
    useSettingStore().setSendMessageWithModifier(withModifierSetting)
    const { handler, value, sends } = setUp('hello', [5, 5])
    const event = keyEvent(init)
    handler.handleKeyDown(event)
    expect(sends).toEqual(outcome === 'send' ? ['hello'] : [])
    expect(value.value).toBe(outcome === 'newline' ? 'hello\n' : 'hello')
    expect(event.defaultPrevented).toBe(outcome !== 'nothing')
  })

  it('replaces a selection with the new line and puts the caret right after it', async () => {
    const { handler, value, textarea } = setUp('abcdef', [2, 4])
    handler.handleKeyDown(keyEvent({ key: 'Enter', ctrlKey: true }))
    expect(value.value).toBe('ab\nef')
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect([textarea.selectionStart, textarea.selectionEnd]).toEqual([3, 3])
  })
})
