import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startProviderEmulator, type ProviderEmulator } from '../../tools/provider-emulator/index.mjs'
import { startVirtualDisplay, type VirtualDisplay } from '../../tools/test-support/native/display'
import { keyringSecret, lockKeyring, startKeyring, type Keyring } from '../../tools/test-support/native/keyring'
import { waitFor } from '../../tools/test-support/native/processes'
import { makeProfile, type Profile } from '../../tools/test-support/native/program'
import { storeEmulatorProvider } from '../../tools/test-support/native/page'
import { WebDriver, type Session } from '../../tools/test-support/native/webdriver'

const API_KEY = `sk-e2e-${Date.now()}-locked`
const PROVIDER_KEY = 'custom_Emulator_6f1d2c3b-5a4e-4f7d-9c8b-1a2b3c4d5e6f'
const ENTER = '\uE007'

describe('a key in a locked keyring, in the real program', () => {
  let screen: VirtualDisplay
  let profile: Profile
  let keyring: Keyring
  let emulator: ProviderEmulator
  let driver: WebDriver

  beforeAll(async () => {
    screen = await startVirtualDisplay()
    profile = await makeProfile()
    keyring = await startKeyring()
    emulator = await startProviderEmulator({ apiKey: API_KEY })
    driver = await WebDriver.start(profile.environment(screen.display, { DBUS_SESSION_BUS_ADDRESS: keyring.address }))
  })

  afterAll(async () => {
    await driver?.stop()
    await emulator?.close()
    await keyring?.stop()
    await screen?.stop()
    await profile?.remove()
  })

  const chatRequests = () => emulator.requests.filter((request) => request.kind === 'chat')

  async function pageText(session: Session): Promise<string> {
    return session.execute<string>('return document.body.innerText')
  }

  it('stops a question whose key stays locked with a word, and sends nothing without the key', async () => {
    // A first run: the provider is set up and its key goes into the (then unlocked) keyring.
    let session = await driver.newSession()
    try {
      await session.waitForMountedPage()
      await storeEmulatorProvider(session, { key: PROVIDER_KEY, baseUrl: emulator.baseUrls.openai, apiKey: API_KEY })
      await waitFor('the key in the keyring', async () => ((await keyringSecret(keyring, PROVIDER_KEY)) === API_KEY ? true : undefined), 90_000)
    } finally {
      await session.end()
    }

    // The next start finds the keyring locked, and the keyring's unlock prompt cannot be shown (the session has
    // no display), as when the user refuses it: the question stays in the box, no conversation is made, and
    // nothing goes to the provider without its key.
    await lockKeyring(keyring)
    session = await driver.newSession()
    try {
      await session.waitForMountedPage()
      const input = await waitFor('the draft page', () => session.findElement('.home-wide textarea'))
      await session.sendKeys(input, `What is a comet?${ENTER}`)
      await waitFor('the locked-keyring notice', async () => ((await pageText(session)).includes('密钥环已锁定') ? true : undefined))
      expect(await pageText(session)).toContain('密钥环已锁定，无法读取「Emulator」的 API 密钥')
      expect(await session.url()).toMatch(/#\/$/)
      expect(await session.execute<string>('return document.querySelector(".home-wide textarea").value')).toBe('What is a comet?')
      expect(chatRequests()).toEqual([])
    } finally {
      await session.end()
    }
  })
})
