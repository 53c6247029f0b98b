import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from '../../tools/test-support/native/display'
import { keyringSecret, startKeyring, type Keyring } from '../../tools/test-support/native/keyring'
import { run, waitFor } from '../../tools/test-support/native/processes'
import { findProgramWindow, makeProfile, type NativeWindow, type Profile } from '../../tools/test-support/native/program'
import { closeFirstStartQuestion, openSettingsTab, pressButton, selectedProviderKey, waitForToast } from './support/settingsPage'
import { WebDriver, type Session } from '../../tools/test-support/native/webdriver'

// Typed with the X server's own key events, as a keyboard does, and as fast as a quick typist.
describe('typing into the provider settings of the real program', () => {
  let screen: VirtualDisplay
  let profile: Profile
  let keyring: Keyring
  let driver: WebDriver
  let session: Session
  let window: NativeWindow
  let provider: string

  beforeAll(async () => {
    screen = await startVirtualDisplay()
    profile = await makeProfile()
    keyring = await startKeyring()
    driver = await WebDriver.start(profile.environment(screen.display, { DBUS_SESSION_BUS_ADDRESS: keyring.address }))
    session = await driver.newSession()
    await session.waitForMountedPage()
    await closeFirstStartQuestion(session)
    await openSettingsTab(session, 'api')
    await pressButton(session, '添加供应商')
    await session.type('input[placeholder="例如：My OpenAI Service"]', 'Typed\uE007')
    await waitForToast(session, '供应商 Typed 添加成功')
    provider = await selectedProviderKey(session)
    window = await findProgramWindow(screen.display)
  })

  afterAll(async () => {
    await session?.end()
    await driver?.stop()
    await keyring?.stop()
    await screen?.stop()
    await profile?.remove()
  })

  const xdotool = (args: string[]) => run('xdotool', args, { PATH: process.env.PATH, DISPLAY: screen.display })

  /** Clicks the middle of the element with the X pointer. */
  async function clickOn(selector: string): Promise<void> {
    const { x, y } = await middleOf(selector)
    await xdotool(['windowfocus', '--sync', window.id, 'mousemove', '--window', window.id, String(x), String(y), 'click', '1'])
    await waitFor(`the focus in ${selector}`, async () =>
      (await session.execute<boolean>('return document.activeElement === document.querySelector(arguments[0])', [selector])) || undefined,
    )
  }

  const fieldValue = (selector: string) => session.execute<string>('return document.querySelector(arguments[0]).value', [selector])
  const storedBaseUrl = () =>
    session.execute<string>(`return JSON.parse(localStorage.getItem('config/providerList'))[arguments[0]].baseUrl`, [provider])

  /** The middle of the element, in the window's pixels. */
  const middleOf = (selector: string) =>
    session.execute<{ x: number; y: number }>(
      `const box = document.querySelector(arguments[0]).getBoundingClientRect()
       return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) }`,
      [selector],
    )

  it('keeps the key to the field while it is typed and stores it whole once the field is left', async () => {
    await clickOn('#provider-api-key')
    await xdotool(['type', '--delay', '40', 'test-key'])
    await waitFor('the typed key', async () => ((await fieldValue('#provider-api-key')) === 'test-key' ? true : undefined))
    expect(await keyringSecret(keyring, provider)).toBeNull()
    await xdotool(['key', 'Tab'])
    await waitFor('the key in the keyring', async () => ((await keyringSecret(keyring, provider)) === 'test-key' ? true : undefined))
  })

  it('keeps keys typed into the Base URL field before a click into the key field there, however late the page takes them', async () => {
    const start = 'http://127.0.0.1'
    const rest = ':45599/v1/typed-fast'
    await clickOn('#provider-base-url')
    await xdotool(['type', '--delay', '40', start])
    await xdotool(['key', 'Return'])
    await waitFor('the stored start of the address', async () => ((await storedBaseUrl()) === start ? true : undefined))
    const keyField = await middleOf('#provider-api-key')
    // A busy page takes each key late, so the click, made once every key is typed, reaches it while some of them
    // still wait their turn: the field holds less than all of them when the click arrives.
    await session.execute(`
      window.__typingBusy = (event) => {
        if (event.type === 'mousedown') window.__typedWhenClicked = document.querySelector('#provider-base-url').value
        const until = performance.now() + 25
        while (performance.now() < until);
      }
      for (const type of ['keydown', 'mousedown']) window.addEventListener(type, window.__typingBusy, true)`)
    try {
      await xdotool(['type', '--delay', '0', rest])
      await xdotool(['mousemove', '--window', window.id, String(keyField.x), String(keyField.y), 'click', '1'])
      const fields = async () => [await fieldValue('#provider-base-url'), await fieldValue('#provider-api-key')]
      await waitFor('every typed key in a field', async () => ((await fields()).join('').length === `${start}${rest}test-key`.length ? true : undefined))
      expect(await fields()).toEqual([start + rest, 'test-key'])
      expect((await session.execute<string>('return window.__typedWhenClicked')).length).toBeLessThan((start + rest).length)
      expect(await session.execute<boolean>(`return document.activeElement?.id === 'provider-api-key'`)).toBe(true)
      await waitFor('the whole address stored', async () => ((await storedBaseUrl()) === start + rest ? true : undefined))
      expect(await keyringSecret(keyring, provider)).toBe('test-key')
    } finally {
      await session.execute(`for (const type of ['keydown', 'mousedown']) window.removeEventListener(type, window.__typingBusy, true)`)
    }
  })
})
