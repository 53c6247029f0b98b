import { bridgeOpenUrl } from '@/bridge/shell'

/** The maker's online guide; its pages open in the system's default browser. */
export const GUIDE_BASE_URL = 'https://guide.paldrix.app'

export type GuidePage = '/guide/setup' | '/guide/api-config'

/**
 * Asks the native side to open the guide page and does not wait for it. Outside the desktop shell the
 * request fails; that is only worth a console line.
 */
export function openGuidePage(page: GuidePage): void {
  bridgeOpenUrl(GUIDE_BASE_URL + page).catch((error: unknown) => console.warn('[Guide] 无法打开指南页面:', error))
}
