import { createPinia, setActivePinia } from 'pinia'
import { effectScope, nextTick } from 'vue'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useSettingStore, type ThemeSetting } from '@/stores/setting'
import { markRootElement, resolveTheme, useTheme, type ColorSchemePreference } from './useTheme'

const root = document.documentElement

function marking() {
  return { classes: [...root.classList].sort(), dataTheme: root.getAttribute('data-theme') }
}

beforeEach(() => {
  localStorage.clear()
  root.className = ''
  root.removeAttribute('data-theme')
  setActivePinia(createPinia())
})

describe('theme mapping', () => {
  it.each<[ThemeSetting, ColorSchemePreference, 'dark' | 'light']>([
    ['system', 'dark', 'dark'],
    ['system', 'light', 'light'],
    ['system', 'no-preference', 'light'],
    ['dark', 'light', 'dark'],
    ['dark', 'no-preference', 'dark'],
    ['light', 'dark', 'light'],
  ])('setting %s with system preference %s resolves to %s and marks the root element so', (setting, preference, theme) => {
    const resolved = resolveTheme(setting, preference)
    expect(resolved).toBe(theme)
    // A stale "light" class from anywhere else never survives, and "light" is never added.
    root.classList.add('light', 'dark')
    markRootElement(setting, resolved)
    expect(marking()).toEqual({ classes: theme === 'dark' ? ['dark'] : [], dataTheme: theme })
  })
})

describe('useTheme', () => {
  const scope = effectScope()
  afterEach(() => scope.stop())

  it('marks the root element at creation and again whenever the setting changes', async () => {
    localStorage.setItem('setting/theme', 'dark')
    const theme = scope.run(() => useTheme())!
    expect(marking()).toEqual({ classes: ['dark'], dataTheme: 'dark' })
    expect(theme.currentTheme.value).toBe('dark')

    theme.setTheme('light')
    await nextTick()
    expect(useSettingStore().theme).toBe('light')
    expect(localStorage.getItem('setting/theme')).toBe('light')
    expect(theme.currentTheme.value).toBe('light')
    expect(marking()).toEqual({ classes: [], dataTheme: 'light' })
  })
})
