import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, type EffectScope } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { TestShortcutBridge } from '@/bridge/testing'
import { useSettingStore } from '@/stores/setting'
import { unregisterGlobalShortcuts } from './shortcutRegistration'
import { useGlobalShortcut } from './useGlobalShortcut'

let bridge: TestShortcutBridge
let scope: EffectScope

async function settle(): Promise<void> {
  for (let round = 0; round < 5; round += 1) await new Promise((resolve) => setTimeout(resolve, 0))
}

function start() {
  return scope.run(() => useGlobalShortcut())!
}

beforeEach(async () => {
  localStorage.clear()
  setActivePinia(createPinia())
  bridge = new TestShortcutBridge().install()
  window.paldrix = {}
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
  await unregisterGlobalShortcuts()
  bridge.sent.length = 0
  scope = effectScope()
})

afterEach(() => {
  scope.stop()
  delete window.paldrixBridge
  delete window.paldrix
  vi.restoreAllMocks()
})

describe('useGlobalShortcut', () => {
  it('clears, registers the combination and toggles the window on each press only', async () => {
    const shortcut = start()
    expect(await shortcut.registerShortcut('CommandOrControl+Shift+K')).toBe(true)
    expect(bridge.commands()).toEqual([
      'plugin:global-shortcut|unregister_all',
      'plugin:global-shortcut|register CommandOrControl+Shift+K',
    ])
    expect(shortcut.isRegistered.value).toBe(true)

    bridge.press()
    await settle()
    expect(bridge.visible).toBe(false)
    bridge.press()
    await settle()
    expect(bridge.visible).toBe(true)
    expect(bridge.commands().slice(2)).toEqual([
      'plugin:window|is_visible',
      'plugin:window|hide',
      'plugin:window|is_visible',
      'plugin:window|show',
      'plugin:window|set_focus',
      'plugin:window|unminimize',
    ])
  })

  it('keeps the previous combination registered and working when the native side refuses a new one', async () => {
    const shortcut = start()
    await shortcut.registerShortcut('Alt+Shift+Space')
    bridge.taken.add('CommandOrControl+J')

    expect(await shortcut.registerShortcut('CommandOrControl+J')).toBe(false)
    expect(shortcut.error.value).toBe('该快捷键已被其他程序占用，请关闭占用它的程序，或换一个快捷键（原始错误：The shortcut CommandOrControl+J is already in use by another program.）')
    expect(shortcut.isRegistered.value).toBe(false)
    expect(bridge.registered?.accelerator).toBe('Alt+Shift+Space')

    bridge.press()
    await settle()
    expect(bridge.visible).toBe(false)
  })

  it('says so when the previous combination cannot be registered again either', async () => {
    const shortcut = start()
    await shortcut.registerShortcut('Alt+Shift+Space')
    bridge.taken.add('CommandOrControl+J')
    bridge.taken.add('Alt+Shift+Space')

    expect(await shortcut.registerShortcut('CommandOrControl+J')).toBe(false)
    expect(shortcut.error.value).toBe(
      '该快捷键已被其他程序占用，请关闭占用它的程序，或换一个快捷键（原始错误：The shortcut CommandOrControl+J is already in use by another program.）' +
        '；原快捷键 Alt+Shift+Space 也未能恢复：该快捷键已被其他程序占用，请关闭占用它的程序，或换一个快捷键（原始错误：The shortcut Alt+Shift+Space is already in use by another program.）',
    )
    expect(bridge.registered).toBeNull()
  })

  it('leaves the registration alone when clearing fails, and reports unregistering failures', async () => {
    const shortcut = start()
    await shortcut.registerShortcut('Alt+Shift+Space')
    bridge.failUnregister = true
    expect(await shortcut.registerShortcut('CommandOrControl+J')).toBe(false)
    expect(shortcut.error.value).toBe('全局快捷键设置失败，请稍后重试（原始错误：The display went away.）')
    expect(await shortcut.unregisterShortcut()).toBe(false)
    expect(shortcut.error.value).toBe('取消全局快捷键失败，请稍后重试（原始错误：The display went away.）')
    expect(bridge.registered?.accelerator).toBe('Alt+Shift+Space')
  })

  it('registers nothing anew for the combination already in force', async () => {
    const first = start()
    const second = start()
    await first.registerShortcut('Alt+Shift+Space')
    bridge.sent.length = 0
    expect(await second.registerShortcut('Alt+Shift+Space')).toBe(true)
    expect(bridge.sent).toEqual([])
  })

  it('lets the last of two close registrations win', async () => {
    const shortcut = start()
    const answers = await Promise.all([shortcut.registerShortcut('CommandOrControl+A'), shortcut.registerShortcut('CommandOrControl+B')])
    expect(answers).toEqual([true, true])
    expect(bridge.registered?.accelerator).toBe('CommandOrControl+B')
  })

  it('answers true without registering while the shortcut is disabled', async () => {
    const shortcut = start()
    expect(await shortcut.updateShortcut('CommandOrControl+K')).toBe(true)
    expect(bridge.sent).toEqual([])
  })

  it('follows the settings: enabling registers the stored combination, a new one replaces it, disabling clears', async () => {
    start()
    const settings = useSettingStore()
    settings.setEnableGlobalShortcut(true)
    await nextTick()
    await settle()
    expect(bridge.registered?.accelerator).toBe('Alt+Shift+Space')
    settings.setGlobalShortcut('CommandOrControl+K')
    await nextTick()
    await settle()
    expect(bridge.registered?.accelerator).toBe('CommandOrControl+K')
    settings.setEnableGlobalShortcut(false)
    await nextTick()
    await settle()
    expect(bridge.registered).toBeNull()
  })

  it('answers false with no error text and sends nothing outside the desktop shell', async () => {
    delete window.paldrix
    const shortcut = start()
    expect(await shortcut.toggleShortcut(true)).toBe(false)
    expect(await shortcut.toggleShortcut(false)).toBe(false)
    expect(shortcut.error.value).toBe('')
    expect(bridge.sent).toEqual([])
  })
})
