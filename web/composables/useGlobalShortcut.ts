import { ref, watch } from 'vue'
import { isInDesktopShell } from '@/bridge/pageBridge'
import { getCurrentWindow, type CurrentWindowHandle } from '@/bridge/window'
import { useSettingStore } from '@/stores/setting'
import { registerGlobalShortcut, unregisterGlobalShortcuts } from './shortcutRegistration'

/**
 * The system-wide show/hide shortcut. Each instance describes its own last attempt (`isRegistered`, `error`)
 * and follows the shortcut settings while its scope lives; the registration itself is shared.
 */
export function useGlobalShortcut() {
  const settings = useSettingStore()
  const isRegistered = ref(false)
  const error = ref('')
  const inShell = isInDesktopShell()
  const appWindow = inShell ? currentWindowOrNull() : null

  async function toggleWindowVisibility(): Promise<void> {
    if (!appWindow) {
      console.warn('[Global Shortcut] Not running in the desktop app; the window cannot be shown or hidden')
      return
    }
    try {
      if (await appWindow.isVisible()) {
        console.log('[Global Shortcut] Hiding window')
        await appWindow.hide()
        return
      }
      console.log('[Global Shortcut] Showing and focusing window')
      await appWindow.show()
      await appWindow.setFocus()
      await appWindow.unminimize()
    } catch (cause) {
      console.error('[Global Shortcut] Error toggling window visibility:', cause)
    }
  }

  async function registerShortcut(accelerator: string): Promise<boolean> {
    if (!inShell) {
      console.warn('[Global Shortcut] Not running in the desktop app; the shortcut cannot be registered')
      return false
    }
    const outcome = await registerGlobalShortcut(accelerator, () => void toggleWindowVisibility())
    isRegistered.value = outcome.ok
    error.value = outcome.ok ? '' : outcome.error
    return outcome.ok
  }

  async function unregisterShortcut(): Promise<boolean> {
    if (!inShell) {
      console.warn('[Global Shortcut] Not running in the desktop app; the shortcut cannot be unregistered')
      return false
    }
    const outcome = await unregisterGlobalShortcuts()
    if (outcome.ok) isRegistered.value = false
    error.value = outcome.ok ? '' : outcome.error
    return outcome.ok
  }

  /** Registers the accelerator while the shortcut is enabled; the caller stores it after a true answer. */
  async function updateShortcut(accelerator: string): Promise<boolean> {
    return settings.enableGlobalShortcut ? registerShortcut(accelerator) : true
  }

  async function toggleShortcut(on: boolean): Promise<boolean> {
    return on ? registerShortcut(settings.globalShortcut) : unregisterShortcut()
  }

  watch(
    () => settings.globalShortcut,
    (accelerator) => {
      if (accelerator && settings.enableGlobalShortcut) void updateShortcut(accelerator)
    },
  )
  watch(
    () => settings.enableGlobalShortcut,
    (enabled) => void toggleShortcut(enabled),
  )

  return { isRegistered, error, registerShortcut, unregisterShortcut, updateShortcut, toggleShortcut }
}

function currentWindowOrNull(): CurrentWindowHandle | null {
  try {
    return getCurrentWindow()
  } catch (cause) {
    console.warn('[Global Shortcut] Failed to get current window:', cause)
    return null
  }
}
