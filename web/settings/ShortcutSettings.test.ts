import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { TestShortcutBridge } from '@/bridge/testing'
import { unregisterGlobalShortcuts } from '@/composables/shortcutRegistration'
import { useSettingStore } from '@/stores/setting'
import ShortcutSettings from './ShortcutSettings.vue'

let bridge: TestShortcutBridge
let wrapper: VueWrapper | undefined

async function settle(): Promise<void> {
  for (let round = 0; round < 5; round += 1) await new Promise((resolve) => setTimeout(resolve, 0))
}

function mountSection(enabled: boolean) {
  localStorage.setItem('setting/enableGlobalShortcut', String(enabled))
  const pinia = createPinia()
  setActivePinia(pinia)
  const settings = useSettingStore()
  wrapper = mount(ShortcutSettings, { global: { plugins: [pinia] }, attachTo: document.body })
  return settings
}

function recorderField(): HTMLInputElement {
  const field = document.querySelector<HTMLInputElement>('[data-shortcut-recorder]')
  if (!field) throw new Error('no recorder field')
  return field
}

function errorText(): string | undefined {
  return document.querySelector('[data-shortcut-error]')?.textContent?.trim()
}

/** Focuses the recorder and presses a combination in it, as the user does. */
async function record(init: KeyboardEventInit): Promise<KeyboardEvent> {
  const field = recorderField()
  field.focus()
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
  field.dispatchEvent(event)
  await settle()
  return event
}

beforeEach(async () => {
  localStorage.clear()
  bridge = new TestShortcutBridge().install()
  window.paldrix = {}
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
  await unregisterGlobalShortcuts()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  delete window.paldrixBridge
  delete window.paldrix
  vi.restoreAllMocks()
})

describe('the global shortcut settings', () => {
  it('turns the shortcut on only once the native side has registered it', async () => {
    const settings = mountSection(false)
    bridge.taken.add('Alt+Shift+Space')
    await wrapper!.get('[role="switch"]').trigger('click')
    await settle()
    expect(settings.enableGlobalShortcut).toBe(false)
    expect(errorText()).toBe('该快捷键已被其他程序占用，请关闭占用它的程序，或换一个快捷键（原始错误：The shortcut Alt+Shift+Space is already in use by another program.）')
    expect(document.querySelector('[data-shortcut-recorder]')).toBeNull()

    bridge.taken.clear()
    await wrapper!.get('[role="switch"]').trigger('click')
    await settle()
    expect(settings.enableGlobalShortcut).toBe(true)
    expect(bridge.registered?.accelerator).toBe('Alt+Shift+Space')
    expect(errorText()).toBeUndefined()
  })

  it('records Ctrl+Shift+K, registers and stores it, and leaves the field', async () => {
    const settings = mountSection(true)
    const event = await record({ key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true })
    expect(event.defaultPrevented).toBe(true)
    expect(settings.globalShortcut).toBe('CommandOrControl+Shift+K')
    expect(bridge.registered?.accelerator).toBe('CommandOrControl+Shift+K')
    expect(document.activeElement).not.toBe(recorderField())

    await new Promise((resolve) => setTimeout(resolve, 150))
    expect(recorderField().value).toBe('')
    expect(recorderField().placeholder).toBe('CommandOrControl+Shift+K')
  })

  it('keeps the stored combination, registered, when the new one is refused, and names the cause', async () => {
    const settings = mountSection(true)
    await record({ key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true })
    bridge.taken.add('CommandOrControl+Alt+J')

    await record({ key: 'j', code: 'KeyJ', ctrlKey: true, altKey: true })
    expect(settings.globalShortcut).toBe('CommandOrControl+Shift+K')
    expect(bridge.registered?.accelerator).toBe('CommandOrControl+Shift+K')
    expect(errorText()).toBe('该快捷键已被其他程序占用，请关闭占用它的程序，或换一个快捷键（原始错误：The shortcut CommandOrControl+Alt+J is already in use by another program.）')
  })

  it('asks for a modifier, waits on modifiers alone and ignores keys while not recording', async () => {
    const settings = mountSection(true)
    await record({ key: 'Control', code: 'ControlLeft', ctrlKey: true })
    expect(errorText()).toBeUndefined()
    await record({ key: 'k', code: 'KeyK' })
    expect(errorText()).toBe('快捷键需要包含至少一个修饰键（Command/Ctrl/Option/Shift）')
    expect(settings.globalShortcut).toBe('Alt+Shift+Space')

    recorderField().blur()
    await new Promise((resolve) => setTimeout(resolve, 150))
    const ignored = new KeyboardEvent('keydown', { key: 'K', code: 'KeyK', ctrlKey: true, bubbles: true, cancelable: true })
    recorderField().dispatchEvent(ignored)
    await settle()
    expect(ignored.defaultPrevented).toBe(true)
    expect(settings.globalShortcut).toBe('Alt+Shift+Space')
  })

  it('records the logo key as a modifier when the engine reports it only by its own key events', async () => {
    const settings = mountSection(true)
    await record({ key: 'Super', code: 'MetaLeft' })
    await record({ key: 'j', code: 'KeyJ' })
    expect(errorText()).toBeUndefined()
    expect(settings.globalShortcut).toBe('Command+J')
    expect(bridge.registered?.accelerator).toBe('Command+J')

    // Released, it no longer counts.
    await record({ key: 'Super', code: 'MetaLeft' })
    recorderField().dispatchEvent(new KeyboardEvent('keyup', { key: 'Super', code: 'MetaLeft', bubbles: true }))
    await record({ key: 'k', code: 'KeyK' })
    expect(errorText()).toBe('快捷键需要包含至少一个修饰键（Command/Ctrl/Option/Shift）')
  })

  it('keeps recording when the field is entered again before the clearing after leaving it', async () => {
    const settings = mountSection(true)
    await record({ key: 'j', code: 'KeyJ', ctrlKey: true })
    expect(settings.globalShortcut).toBe('CommandOrControl+J')
    // The applied combination took the focus away; the user clicks straight back in.
    recorderField().focus()
    await new Promise((resolve) => setTimeout(resolve, 150))
    await record({ key: 'k', code: 'KeyK', ctrlKey: true })
    expect(settings.globalShortcut).toBe('CommandOrControl+K')
    expect(bridge.registered?.accelerator).toBe('CommandOrControl+K')
  })

  it('resets to Alt+Space and registers it', async () => {
    const settings = mountSection(true)
    const reset = wrapper!.findAll('button').find((button) => button.text() === '重置')
    await reset!.trigger('click')
    await settle()
    expect(settings.globalShortcut).toBe('Alt+Space')
    expect(bridge.registered?.accelerator).toBe('Alt+Space')
  })
})
