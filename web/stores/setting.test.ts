import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useSettingStore } from './setting'

const DEFAULTS: Record<string, string> = {
  'setting/historyMsgCount': '10',
  'setting/replyStyle': 'default',
  'setting/enableAiSummary': 'false',
  'setting/enableSeparateSummaryModel': 'false',
  'setting/summaryModel': '',
  'setting/summaryProvider': '',
  'setting/enableGlobalShortcut': 'false',
  'setting/globalShortcut': 'Alt+Shift+Space',
  'setting/sendMessageWithModifier': 'false',
  'setting/newChatShortcut': 'CommandOrControl+N',
  'setting/showTokenUsage': 'true',
  'setting/theme': 'system',
  'setting/messageScrollBehavior': 'bottom',
  'setting/showEditConfigMenu': 'true',
}

/** A fresh store, as on a page load over what local storage holds now. */
function loadStore() {
  setActivePinia(createPinia())
  return useSettingStore()
}

function storedSettings() {
  return Object.fromEntries(Object.keys(DEFAULTS).map((key) => [key, localStorage.getItem(key)]))
}

beforeEach(() => localStorage.clear())
afterEach(() => vi.restoreAllMocks())

describe('setting store', () => {
  it('writes all fourteen defaults on a first start', () => {
    loadStore()
    expect(storedSettings()).toEqual(DEFAULTS)
  })

  it('takes the Mac shortcut default from a user agent holding "Mac"', () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)')
    expect(loadStore().globalShortcut).toBe('Option+Shift+Space')
    expect(localStorage.getItem('setting/globalShortcut')).toBe('Option+Shift+Space')
  })

  it.each([
    ['a boolean other than exactly "true"', 'showTokenUsage', 'TRUE', false],
    ['the digit 1 as a boolean', 'showTokenUsage', '1', false],
    ['a number with trailing text', 'historyMsgCount', '12abc', 12],
    ['a count that is not a number', 'historyMsgCount', 'many', 10],
    ['an empty count', 'historyMsgCount', '', 10],
    ['a negative count', 'historyMsgCount', '-4', 0],
    ['an unknown reply style', 'replyStyle', 'verbose', 'default'],
    ['an unknown theme', 'theme', 'Dark', 'system'],
    ['an unknown scroll behaviour', 'messageScrollBehavior', 'middle', 'bottom'],
    ['a known theme', 'theme', 'dark', 'dark'],
    ['any text for a text value', 'summaryModel', 'llama3:8b', 'llama3:8b'],
  ])('reads %s', (_name, member, stored, expected) => {
    localStorage.setItem(`setting/${member}`, stored)
    expect(loadStore()[member as keyof ReturnType<typeof useSettingStore>]).toBe(expected)
  })

  it('stores every setter at once in its stored form', async () => {
    const store = loadStore()
    store.setHistoryMsgCount(-3)
    store.setReplyStyle('detailed')
    store.setEnableAiSummary(true)
    store.setEnableSeparateSummaryModel(true)
    store.setSummaryModel('deepseek-chat', 'deepseek')
    store.setEnableGlobalShortcut(true)
    store.setGlobalShortcut('Control+K')
    store.setSendMessageWithModifier(true)
    store.setNewChatShortcut('CommandOrControl+M')
    store.setShowTokenUsage(false)
    store.setTheme('light')
    store.setMessageScrollBehavior('top')
    store.setShowEditConfigMenu(false)
    await nextTick()
    expect(storedSettings()).toEqual({
      'setting/historyMsgCount': '0',
      'setting/replyStyle': 'detailed',
      'setting/enableAiSummary': 'true',
      'setting/enableSeparateSummaryModel': 'true',
      'setting/summaryModel': 'deepseek-chat',
      'setting/summaryProvider': 'deepseek',
      'setting/enableGlobalShortcut': 'true',
      'setting/globalShortcut': 'Control+K',
      'setting/sendMessageWithModifier': 'true',
      'setting/newChatShortcut': 'CommandOrControl+M',
      'setting/showTokenUsage': 'false',
      'setting/theme': 'light',
      'setting/messageScrollBehavior': 'top',
      'setting/showEditConfigMenu': 'false',
    })
    expect(loadStore().historyMsgCount).toBe(0)
  })

  it('restores and rewrites the default of a key removed by hand', async () => {
    const store = loadStore()
    store.setTheme('dark')
    await nextTick()
    localStorage.removeItem('setting/theme')
    expect(loadStore().theme).toBe('system')
    expect(localStorage.getItem('setting/theme')).toBe('system')
  })

  it('takes over a change made by another page', async () => {
    const store = loadStore()
    localStorage.setItem('setting/replyStyle', 'concise')
    window.dispatchEvent(new StorageEvent('storage', { key: 'setting/replyStyle', newValue: 'concise', storageArea: localStorage }))
    await nextTick()
    expect(store.replyStyle).toBe('concise')
  })
})
