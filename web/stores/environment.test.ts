import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useEnvironmentStore } from './environment'

function setNavigator(values: { platform?: string; userAgent?: string; maxTouchPoints?: number }): void {
  for (const [key, value] of Object.entries(values)) {
    Object.defineProperty(window.navigator, key, { value, configurable: true })
  }
}

function setWidth(width: number): void {
  Object.defineProperty(window, 'innerWidth', { value: width, configurable: true })
  window.dispatchEvent(new Event('resize'))
}

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  setNavigator({ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64)', maxTouchPoints: 0 })
})

afterEach(() => {
  delete window.paldrix
  delete window.paldrixBridge
})

describe('environment store', () => {
  it.each([
    { platform: 'Win32', userAgent: 'Mozilla/5.0 (Windows NT 10.0)', touch: 0, isWin: true, isMacOS: false, isMobile: false },
    { platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh)', touch: 0, isWin: false, isMacOS: true, isMobile: false },
    { platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh)', touch: 5, isWin: false, isMacOS: true, isMobile: true },
    { platform: 'iPhone', userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', touch: 5, isWin: false, isMacOS: true, isMobile: true },
    { platform: 'Linux armv8l', userAgent: 'Mozilla/5.0 (Linux; Android 14)', touch: 5, isWin: false, isMacOS: false, isMobile: true },
  ])('tells the kind of system from $platform with $touch touch points', ({ platform, userAgent, touch, isWin, isMacOS, isMobile }) => {
    setNavigator({ platform, userAgent, maxTouchPoints: touch })
    const environment = useEnvironmentStore()
    expect({ isWin: environment.isWin, isMacOS: environment.isMacOS, isMobile: environment.isMobile }).toEqual({
      isWin,
      isMacOS,
      isMobile,
    })
    expect(environment.isDesktop).toBe(!isMobile)
  })

  it.each([
    { width: 767, isPC: false },
    { width: 768, isPC: true },
    { width: 1280, isPC: true },
  ])('counts a window $width px wide as a PC: $isPC', ({ width, isPC }) => {
    setWidth(width)
    const environment = useEnvironmentStore()
    expect(environment.isPC).toBe(isPC)
    expect(environment.isM).toBe(!isPC)
  })

  it('writes its persisted defaults on first use and keeps the update state in memory', () => {
    const environment = useEnvironmentStore()
    expect(localStorage.getItem('update/available')).toBe('false')
    expect(localStorage.getItem('update/downloaded')).toBe('false')
    expect(JSON.parse(localStorage.getItem('update/info') ?? 'null')).toEqual({ version: '', notes: '', date: '' })
    expect(localStorage.getItem('update/downloadPath')).toBe('')
    expect(localStorage.getItem('ui/showSomeShortCuts')).toBe('false')
    expect(localStorage.getItem('theme-status')).toBe('dark')
    expect(environment.updateInstalling).toBe(false)
    expect(environment.isFullscreen).toBe(false)
  })

  it('reads values stored by an earlier run', () => {
    localStorage.setItem('update/available', 'true')
    localStorage.setItem('update/info', JSON.stringify({ version: '1.1.0', notes: 'n', date: 'd' }))
    const environment = useEnvironmentStore()
    expect(environment.updateAvailable).toBe(true)
    expect(environment.updateInfo.version).toBe('1.1.0')
  })

  describe('full-screen tracking', () => {
    function installShell(answers: { isFullscreen: () => Promise<boolean> }) {
      const callbacks = new Map<number, (value: unknown) => void>()
      const invoke = vi.fn(async (command: string) => {
        if (command === 'plugin:window|is_fullscreen') return answers.isFullscreen()
        if (command === 'plugin:event|listen') return 1
        throw new Error(`unexpected ${command}`)
      })
      window.paldrix = {}
      window.paldrixBridge = {
        invoke,
        registerCallback: (callback, _once) => {
          callbacks.set(7, callback)
          return 7
        },
        unregisterCallback: (id) => void callbacks.delete(id),
        metadata: { currentWindow: { label: 'main' }, currentWebview: { windowLabel: 'main', label: 'main' } },
      }
      return { invoke, callbacks }
    }

    it('asks nothing in an ordinary browser', () => {
      const environment = useEnvironmentStore()
      expect(environment.isFullscreen).toBe(false)
    })

    it('asks the native side at creation and after every resize of its window', async () => {
      let fullscreen = true
      const { invoke, callbacks } = installShell({ isFullscreen: async () => fullscreen })
      const environment = useEnvironmentStore()
      await vi.waitFor(() => expect(environment.isFullscreen).toBe(true))
      expect(invoke).toHaveBeenCalledWith('plugin:event|listen', {
        event: 'window:resized',
        target: { kind: 'Window', label: 'main' },
        handler: 7,
      }, undefined)

      fullscreen = false
      callbacks.get(7)?.({ event: 'window:resized', id: 1, payload: { width: 800, height: 600 } })
      await vi.waitFor(() => expect(environment.isFullscreen).toBe(false))
    })

    it('keeps its value and warns when the query fails', async () => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
      installShell({ isFullscreen: async () => Promise.reject('window gone') })
      const environment = useEnvironmentStore()
      await vi.waitFor(() => expect(warn).toHaveBeenCalledWith('Failed to get fullscreen state:', 'window gone'))
      expect(environment.isFullscreen).toBe(false)
      warn.mockRestore()
    })
  })
})
