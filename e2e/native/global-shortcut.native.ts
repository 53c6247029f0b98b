import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from '../../tools/test-support/native/display'
import { run, waitFor } from '../../tools/test-support/native/processes'
import { findProgramWindow, makeProfile, type Profile } from '../../tools/test-support/native/program'
import { closeFirstStartQuestion } from './support/settingsPage'
import { isWindowVisible, pressKeys } from './support/windows'
import { WebDriver, type Session } from '../../tools/test-support/native/webdriver'

/** The recorder's hint while it is waiting for a combination. */
const RECORDING_HINT = '按下要设置的快捷键组合...'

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

  /**
   * Puts the keyboard on the program's window and the focus on the recorder field, then presses the keys. The
   * field clears its recording a moment after it loses the focus, so a focus that came before that clearing
   * would be undone by it: the field is focused only once it is at rest (no recorded text, not recording), and
   * the keys go only once the field says it is recording.
   */
  async function pressInRecorder(session: Session, window: string, keys: string): Promise<void> {
    const xdotool = (args: string[]) => run('xdotool', args, { PATH: process.env.PATH, DISPLAY: screen.display })
    const recorderState = `
      const field = document.querySelector("[data-shortcut-recorder]")
      const recording = [...document.querySelectorAll("p")].some((hint) => hint.textContent === "${RECORDING_HINT}")
      return { text: field?.value ?? "", focused: document.activeElement === field, recording }`
    const state = () => session.execute<{ text: string; focused: boolean; recording: boolean }>(recorderState)
    await waitFor('the recorder to be at rest', async () => {
      const now = await state()
      return now.text === '' && !now.focused && !now.recording ? true : undefined
    })
    await xdotool(['windowfocus', '--sync', window])
    await session.execute('document.querySelector("[data-shortcut-recorder]").focus()')
    await waitFor('the recorder to record', async () => {
      const now = await state()
      return now.focused && now.recording ? true : undefined
    })
    await xdotool(['key', keys])
  }

  const storedShortcut = (session: Session) => session.execute<string | null>('return localStorage.getItem("setting/globalShortcut")')

  it('records Shift+Tab by name and Super+J with Super as a modifier, which then toggles the window', async () => {
    const session = await driver.newSession()
    try {
      await session.waitForMountedPage()
      const window = (await findProgramWindow(screen.display)).id
      // The question that asks for a model holds the focus while it is open.
      await closeFirstStartQuestion(session)
      await session.execute('location.hash = "#/setting/ui"')
      const shortcutSwitch = '[role="switch"][aria-label="全局快捷键"]'
      await waitFor('the shortcut switch', async () => (await session.execute<boolean>(`return Boolean(document.querySelector('${shortcutSwitch}'))`)) || undefined)
      // The profile may have the shortcut on already, from the test before.
      await session.execute(`const on = document.querySelector('${shortcutSwitch}'); if (on.getAttribute('aria-checked') !== 'true') on.click()`)
      await waitFor('the recorder', async () => (await session.execute<boolean>('return Boolean(document.querySelector("[data-shortcut-recorder]"))')) || undefined)

      await pressInRecorder(session, window, 'shift+Tab')
      const recorded = await waitFor('Shift+Tab to be stored', async () => {
        const stored = await storedShortcut(session)
        return stored !== 'Alt+Shift+Space' ? stored : undefined
      })
      expect(recorded).toBe('Shift+Tab')

      await pressInRecorder(session, window, 'super+j')
      await waitFor('Super+J to be stored', async () => ((await storedShortcut(session)) === 'Command+J' ? true : undefined))
      expect(await session.execute('return document.querySelector("[data-shortcut-error]")?.textContent ?? ""')).toBe('')

      // The plug-in holds the combination: pressing it anywhere hides the window.
      await waitFor('the window to hide', async () => {
        await run('xdotool', ['key', 'super+j'], { PATH: process.env.PATH, DISPLAY: screen.display })
        for (let check = 0; check < 30; check += 1) {
          if (!(await isWindowVisible(screen.display, window))) return true
          await new Promise((resolve) => setTimeout(resolve, 100))
        }
        return undefined
      })
    } finally {
      await session.end()
    }
  })
})
