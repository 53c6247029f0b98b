import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from '../../tools/test-support/native/display'
import { run, waitFor } from '../../tools/test-support/native/processes'
import { findProgramWindow, makeProfile, type Profile } from '../../tools/test-support/native/program'
import { closeFirstStartQuestion } from './support/settingsPage'
import { isWindowVisible } from './support/windows'
import { WebDriver, type Session } from '../../tools/test-support/native/webdriver'

/** The recorder's hint while it is waiting for a combination. */
const RECORDING_HINT = '按下要设置的快捷键组合...'
/** How long a press may take to reach the page, and the window to follow it, on a busy machine. */
const PRESS_WAIT_MS = 60_000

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
   * Presses a global combination once the page is listening for it, and waits for the window to follow. A
   * press is counted in the page either as the shortcut's own log line (the program received it) or, when the
   * combination was not yet grabbed, as a key event in the focused window (it was missed); only a missed
   * press is pressed again, so two presses can never be in flight and toggle the window back.
   */
  async function toggleWithShortcut(session: Session, window: string, keys: string, keyCode: string, visible: boolean): Promise<void> {
    const xdotool = (args: string[]) => run('xdotool', args, { PATH: process.env.PATH, DISPLAY: screen.display })
    const presses = () =>
      session.execute<{ received: number; missed: number }>(
        `const code = arguments[0]
         if (!window.__shortcutPresses) {
           const presses = { received: 0, missed: 0, code }
           const log = console.log.bind(console)
           console.log = (...values) => {
             if (values[0] === '[Global Shortcut] Shortcut triggered') presses.received += 1
             log(...values)
           }
           addEventListener('keydown', (event) => { if (event.code === presses.code) presses.missed += 1 }, true)
           window.__shortcutPresses = presses
         }
         window.__shortcutPresses.code = code
         return { received: window.__shortcutPresses.received, missed: window.__shortcutPresses.missed }`,
        [keyCode],
      )
    const deadline = Date.now() + PRESS_WAIT_MS
    for (;;) {
      if (Date.now() > deadline) throw new Error(`${keys} was pressed again and again before the program grabbed it`)
      const before = await presses()
      // A press that the program does not grab goes to the focused window, where the page sees it.
      if (visible === false) await xdotool(['windowfocus', '--sync', window])
      await xdotool(['key', keys])
      const outcome = await waitFor(
        `the page to hear ${keys}`,
        async () => {
          const now = await presses()
          if (now.received > before.received) return 'received'
          return now.missed > before.missed ? 'missed' : undefined
        },
        PRESS_WAIT_MS,
      )
      if (outcome === 'received') break
      await new Promise((resolve) => setTimeout(resolve, 200))
    }
    await waitFor(
      visible ? 'the window to show' : 'the window to hide',
      async () => ((await isWindowVisible(screen.display, window)) === visible ? true : undefined),
      PRESS_WAIT_MS,
    )
  }

  it('turned on in the interface settings, hides and shows the window', async () => {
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

      await toggleWithShortcut(session, window, 'alt+shift+space', 'Space', false)
      await toggleWithShortcut(session, window, 'alt+shift+space', 'Space', true)
    } finally {
      await session.end()
    }
  })

  it('stored as on, is registered again at the next start once the page has mounted', async () => {
    const session = await driver.newSession()
    try {
      await session.waitForMountedPage()
      const window = (await findProgramWindow(screen.display)).id
      await toggleWithShortcut(session, window, 'alt+shift+space', 'Space', false)
      await toggleWithShortcut(session, window, 'alt+shift+space', 'Space', true)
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
      await toggleWithShortcut(session, window, 'super+j', 'KeyJ', false)
    } finally {
      await session.end()
    }
  })
})
