import { computed, type Ref } from 'vue'
import { useRoute } from 'vue-router'
import { useElementSize } from '@vueuse/core'
import { isInDesktopShell } from '@/bridge/pageBridge'
import { useChatStore } from '@/stores/chat'
import { useEnvironmentStore } from '@/stores/environment'

export interface HeaderSituation {
  /** A chat route while the sidebar is collapsed. */
  collapsedChat: boolean
  settingsRoute: boolean
  inShell: boolean
  isWin: boolean
  isFullscreen: boolean
}

/**
 * The header's left padding. Outside Windows the shell's window buttons sit over the window's top-left corner
 * unless it is in full screen, so the header keeps clear of them.
 */
export function headerLeftPadding(situation: HeaderSituation): string {
  const { collapsedChat, settingsRoute, inShell, isWin, isFullscreen } = situation
  const coveredByWindowButtons = inShell && !isWin && !isFullscreen
  if (collapsedChat) return coveredByWindowButtons ? '9.5rem' : '5rem'
  if (settingsRoute && coveredByWindowButtons) return '4.5rem'
  return '0.5rem'
}

/** Where the sidebar and new-chat buttons sit: clear of the window buttons when those are shown. */
export function iconGroupLeft(situation: Pick<HeaderSituation, 'inShell' | 'isWin' | 'isFullscreen'>): string {
  return situation.inShell && !situation.isWin && !situation.isFullscreen ? '5rem' : '0.5rem'
}

/** Wider than this, the chat header blends into the page without its bottom rule. */
const BORDERLESS_MIN_WIDTH = 728

/** The header's route-dependent layout: which row it shows, its padding, its icon group and its bottom rule. */
export function useHeaderLayout(root: Ref<HTMLElement | null>) {
  const route = useRoute()
  const chatStore = useChatStore()
  const environment = useEnvironmentStore()
  const { width } = useElementSize(root)

  const settingsRoute = computed(() => route.name === 'Setting')
  const chatRoute = computed(() => route.name === 'Layout' || route.name === 'Chat')
  const situation = computed<HeaderSituation>(() => ({
    collapsedChat: chatRoute.value && chatStore.isSidebarCollapsed,
    settingsRoute: settingsRoute.value,
    inShell: isInDesktopShell(),
    isWin: environment.isWin,
    isFullscreen: environment.isFullscreen,
  }))

  const padding = computed(() => ({ paddingLeft: headerLeftPadding(situation.value), paddingRight: '0.5rem' }))
  const iconGroupStyle = computed(() => ({ left: iconGroupLeft(situation.value) }))
  const hideBorder = computed(() => chatRoute.value && width.value > BORDERLESS_MIN_WIDTH)

  return { settingsRoute, chatRoute, padding, iconGroupStyle, hideBorder }
}
