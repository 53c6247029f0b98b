import { computed, ref } from 'vue'
import { defineStore } from 'pinia'
import { useLocalStorage, useWindowSize } from '@vueuse/core'
import { isInDesktopShell } from '@/bridge/pageBridge'
import { getCurrentWindow } from '@/bridge/window'

export interface UpdateInfo {
  version: string
  notes: string
  date: string
}

const MOBILE_AGENT = /android|ipad|iphone|ipod/i
const DESKTOP_MIN_WIDTH = 768

function platformString(): string {
  return typeof navigator === 'undefined' ? '' : navigator.platform ?? ''
}

function detectMobile(): boolean {
  const agent = navigator.userAgent || navigator.vendor || ''
  const touchMac = navigator.platform === 'MacIntel' && navigator.maxTouchPoints > 1
  return MOBILE_AGENT.test(agent) || touchMac
}

export const useEnvironmentStore = defineStore('environment', () => {
  const isWin = platformString().startsWith('Win')
  const isMacOS = computed(() => /Mac|iPod|iPhone|iPad/.test(platformString()))
  const isMobile = computed(detectMobile)
  const isDesktop = computed(() => !isMobile.value)

  const themeStatus = useLocalStorage<'dark' | 'light'>('theme-status', 'dark')
  const updateAvailable = useLocalStorage('update/available', false)
  const updateDownloaded = useLocalStorage('update/downloaded', false)
  const updateInstalling = ref(false)
  const updateInfo = useLocalStorage<UpdateInfo>('update/info', { version: '', notes: '', date: '' })
  const updateDownloadPath = useLocalStorage('update/downloadPath', '')
  // The version that the start step last began to install: finding it still waiting at a later start means the
  // install did not take, and it is not tried again at start.
  const updateInstallAttempt = useLocalStorage('update/installAttempt', '')

  const { width } = useWindowSize({ includeScrollbar: true })
  const isPC = computed(() => width.value >= DESKTOP_MIN_WIDTH)
  const isM = computed(() => width.value < DESKTOP_MIN_WIDTH)

  const isFullscreen = ref(false)
  const showSomeShortCuts = useLocalStorage('ui/showSomeShortCuts', false)

  async function refreshFullscreen(): Promise<void> {
    try {
      isFullscreen.value = await getCurrentWindow().isFullscreen()
    } catch (error) {
      console.warn('Failed to get fullscreen state:', error)
    }
  }

  function trackFullscreen(): void {
    if (!isInDesktopShell()) return
    void refreshFullscreen()
    getCurrentWindow()
      .onResized(() => void refreshFullscreen())
      .catch((error: unknown) => console.warn('Failed to get fullscreen state:', error))
  }

  trackFullscreen()

  return {
    isWin,
    isMacOS,
    isMobile,
    isDesktop,
    themeStatus,
    updateAvailable,
    updateDownloaded,
    updateInstalling,
    updateInfo,
    updateDownloadPath,
    updateInstallAttempt,
    isPC,
    isM,
    isFullscreen,
    showSomeShortCuts,
  }
})
