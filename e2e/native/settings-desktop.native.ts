import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDrivenProgram, type DrivenProgram } from '../../tools/test-support/native/drivenProgram'
import { installTestBrowser, invoke, openedAddresses } from '../../tools/test-support/native/page'
import { run, startProcess, waitFor, type RunningProcess } from '../../tools/test-support/native/processes'
import { repositoryRoot } from '../../tools/test-support/native/program'
import {
  clickElement,
  closeFirstStartQuestion,
  openSettingsTab,
  pressButton,
  storedValue,
  waitForStoredValue,
} from './support/settingsPage'
import type { Session } from '../../tools/test-support/native/webdriver'

const holdKeyHelper = process.env.PALDRIX_HOLD_KEY ?? join(repositoryRoot, 'build/tests/x11_hold_key')
const CONTROL = '\uE009'
const SHIFT = '\uE008'

describe('the interface and feedback settings of the real program', () => {
  let program: DrivenProgram
  let session: Session
  let browserRecord = ''

  beforeAll(async () => {
    program = await startDrivenProgram(async (profile) => {
      browserRecord = await installTestBrowser(profile)
    })
    session = await program.driver.newSession()
    await session.waitForMountedPage()
    await closeFirstStartQuestion(session)
  })

  afterAll(async () => {
    await session?.end().catch(() => undefined)
    await program?.stop()
  })

  async function windowVisible(): Promise<boolean> {
    const outcome = await invoke(session, 'plugin:window|is_visible', { label: 'main' })
    return outcome.value === true
  }

  /** Presses the combination on the X server, as the user's keyboard does, and waits for the window to follow. */
  async function pressAndExpectVisible(keys: string, visible: boolean): Promise<void> {
    await run('xdotool', ['key', keys], { PATH: process.env.PATH, DISPLAY: program.screen.display })
    await waitFor(`the window ${visible ? 'shown' : 'hidden'}`, async () => ((await windowVisible()) === visible ? true : undefined))
  }

  /** Records a combination in the shortcut field with real key events; focusing the field starts the recorder. */
  async function record(keys: string): Promise<void> {
    await session.execute(`document.querySelector('[data-shortcut-recorder]').focus()`)
    await session.type('[data-shortcut-recorder]', keys)
  }

  function shortcutError(): Promise<string | null> {
    return session.execute<string | null>(`return document.querySelector('[data-shortcut-error]')?.textContent.trim() ?? null`)
  }

  it('registers a recorded shortcut that hides and shows the window, and keeps it when the next one is taken by another program', async () => {
    await openSettingsTab(session, 'ui')
    await clickElement(session, '[role="switch"][aria-label="全局快捷键"]')
    await waitForStoredValue(session, 'setting/enableGlobalShortcut', 'true')

    await record(CONTROL + SHIFT + 'k')
    await waitForStoredValue(session, 'setting/globalShortcut', 'CommandOrControl+Shift+K')
    await pressAndExpectVisible('ctrl+shift+k', false)
    await pressAndExpectVisible('ctrl+shift+k', true)

    // Another program holds Alt+Space: resetting to it fails with the cause, and Ctrl+Shift+K stays in force.
    const holder: RunningProcess = startProcess(holdKeyHelper, ['space', 'alt'], {
      stdio: ['pipe', 'pipe', 'pipe'],
      env: { PATH: process.env.PATH, DISPLAY: program.screen.display },
    })
    try {
      await waitFor('the other program\'s grab', async () => (holder.stdout().includes('held') ? true : undefined))
      await pressButton(session, '重置')
      const refusal = '该快捷键已被其他程序占用，请关闭占用它的程序，或换一个快捷键（原始错误：The shortcut Alt+Space is already in use by another program.）'
      await waitFor('the error text', async () => ((await shortcutError()) === refusal ? true : undefined))
      expect(await storedValue(session, 'setting/globalShortcut')).toBe('CommandOrControl+Shift+K')
      await pressAndExpectVisible('ctrl+shift+k', false)
      await pressAndExpectVisible('ctrl+shift+k', true)
    } finally {
      holder.child.stdin?.end()
      await holder.exited
    }
  })

  it('opens "问卷链接" in the default browser and stays on the page', async () => {
    await openSettingsTab(session, 'feedback')
    await clickElement(session, '[data-section="feedback"] a[target="_blank"]')
    const opened = await waitFor('the test browser', async () => {
      const addresses = await openedAddresses(browserRecord)
      return addresses.length > 0 ? addresses : undefined
    })
    expect(opened).toEqual(['https://paldrix.app/feedback'])
    expect(await session.url()).toMatch(/#\/setting\/feedback$/)
  })
})
