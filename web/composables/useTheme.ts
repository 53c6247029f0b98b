import { computed, watch, type ComputedRef } from 'vue'
import { usePreferredColorScheme } from '@vueuse/core'
import { useSettingStore, type ThemeSetting } from '@/stores/setting'
import type { ResolvedTheme } from '@/themeOverrides'

export type { ResolvedTheme }
export type ColorSchemePreference = 'dark' | 'light' | 'no-preference'

/** The theme in force: the system's preference for "system" (light when it states none), else the setting itself. */
export function resolveTheme(setting: ThemeSetting, preference: ColorSchemePreference): ResolvedTheme {
  if (setting === 'system') return preference === 'dark' ? 'dark' : 'light'
  return setting
}

/**
 * Marks the document's root element with the theme: the class "dark" for the dark theme and `data-theme` with the
 * theme's name. The class "light" is only ever removed, so older markings cannot linger.
 */
export function markRootElement(setting: ThemeSetting, resolved: ResolvedTheme): void {
  if (typeof document === 'undefined') return
  const root = document.documentElement
  const theme = setting === 'system' ? resolved : setting
  root.classList.remove('light', 'dark')
  if (theme === 'dark') root.classList.add('dark')
  root.setAttribute('data-theme', theme)
}

export interface UseThemeReturn {
  currentTheme: ComputedRef<ResolvedTheme>
  applyTheme: (theme: ResolvedTheme) => void
  setTheme: (theme: ThemeSetting) => void
}

/** Follows the theme setting and, for "system", the system's colour preference while the page runs. */
export function useTheme(): UseThemeReturn {
  const settings = useSettingStore()
  const preference = usePreferredColorScheme()
  const currentTheme = computed(() => resolveTheme(settings.theme, preference.value))

  function applyTheme(theme: ResolvedTheme): void {
    markRootElement(settings.theme, theme)
  }

  // Runs at once, so the root element is marked before anything mounts.
  watch([currentTheme, () => settings.theme], () => applyTheme(currentTheme.value), { immediate: true })

  return { currentTheme, applyTheme, setTheme: settings.setTheme }
}
