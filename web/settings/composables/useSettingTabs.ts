import { computed } from 'vue'
import { useRoute, useRouter } from 'vue-router'

/** The settings page's tabs, in the order of its tab bar. */
export const validTabs = ['api', 'chat-settings', 'ui', 'data', 'analytics', 'disclaimer', 'feedback', 'about'] as const

export type SettingTab = (typeof validTabs)[number]

/** The tab shown for an address whose tab word is not one of the tabs. */
const FALLBACK_TAB: SettingTab = 'api'

export function isSettingTab(value: unknown): value is SettingTab {
  return typeof value === 'string' && (validTabs as readonly string[]).includes(value)
}

/** The active tab lives only in the route's `tab` parameter; an unknown word shows the first tab. */
export function useSettingTabs() {
  const route = useRoute()
  const router = useRouter()

  const activeTab = computed<SettingTab>(() => (isSettingTab(route.params.tab) ? route.params.tab : FALLBACK_TAB))

  async function switchTab(tab: string): Promise<void> {
    if (!isSettingTab(tab)) return
    await router.push({ name: 'Setting', params: { tab } })
  }

  return { activeTab, switchTab, validTabs }
}
