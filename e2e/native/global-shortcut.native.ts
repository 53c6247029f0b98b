import { afterAll, beforeAll, describe, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from './support/display'
import { waitFor } from './support/processes'
import { findProgramWindow, makeProfile, type Profile } from './support/program'
import { isWindowVisible, pressKeys } from './support/windows'
import { WebDriver } from './support/webdriver'

describe('the global shortcut of the real program', () => {
  let screen: VirtualDisplay
  let profile: Profile
  let driver: WebDriver

  beforeAll(async () => {
    screen = await startVirtualDisplay()
    profile = await makeProfile()
    driver = await WebDriver.start(profile.environment(screen.display, { GDK_BACKEND: 'x11' }))
  })

  afterAll(async () => {
    await driver?.stop()
    await screen?.stop()
    await profile?.remove()
  })

  /**
   * Presses the default combination until the window reaches the given visibility. A press that comes before the
   * page has registered the combination changes nothing, so it is pressed again after a while.
   */
  async function pressUntil(window: string, visible: boolean): Promise<void> {
    await waitFor(visible ? 'the window to show' : 'the window to hide', async () => {
      await pressKeys(screen.display, 'alt+shift+space')
      for (let check = 0; check < 50; check += 1) {
        if ((await isWindowVisible(screen.display, window)) === visible) return true
        await new Promise((resolve) => setTimeout(resolve, 100))
      }
      return undefined
    })
  }

  it('turned on in the interface settings, hides and shows the window; registered again at the next start', async () => {
    const session = await driver.newSession()
    try {
      await session.waitForMountedPage()
      const window = (await findProgramWindow(screen.display)).id
      await session.execute('location.hash = "#/setting/ui"')
      await waitFor('the shortcut switch', async () =>
        (await session.execute<boolean>('return Boolean(document.querySelector(\'[role="switch"][aria-label="全局快捷键"]\'))')) || undefined,
      )
      await session.execute('document.querySelector(\'[role="switch"][aria-label="全局快捷键"]\').click()')
      await waitFor('the setting to be stored', async () =>
        (await session.execute<string | null>('return localStorage.getItem("setting/enableGlobalShortcut")')) === 'true' ? true : undefined,
      )

      await pressUntil(window, false)
      await pressUntil(window, true)

      // A new page run registers the stored combination at mount.
      await session.execute('location.reload()')
      await session.waitForMountedPage()
      await pressUntil(window, false)
      await pressUntil(window, true)
    } finally {
      await session.end()
    }
  })
})
