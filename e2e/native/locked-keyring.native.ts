import { describe, expect, it } from 'vitest'
import { keyringSecret, lockKeyring } from '../../tools/test-support/native/keyring'
import { useKeyringDesktop } from '../../tools/test-support/native/keyringDesktop'
import { waitFor } from '../../tools/test-support/native/processes'
import { storeEmulatorProvider } from '../../tools/test-support/native/page'
import type { Session } from '../../tools/test-support/native/webdriver'

const API_KEY = `sk-e2e-${Date.now()}-locked`
const PROVIDER_KEY = 'custom_Emulator_6f1d2c3b-5a4e-4f7d-9c8b-1a2b3c4d5e6f'
const ENTER = '\uE007'

describe('a key in a locked keyring, in the real program', () => {
  const desktop = useKeyringDesktop(API_KEY)


  const chatRequests = () => desktop.emulator.requests.filter((request) => request.kind === 'chat')

  async function pageText(session: Session): Promise<string> {
    return session.execute<string>('return document.body.innerText')
  }

  it('stops a question whose key stays locked with a word, and sends nothing without the key', async () => {
    // A first run: the provider is set up and its key goes into the (then unlocked) keyring.
    let session = await desktop.driver.newSession()
    try {
      await session.waitForMountedPage()
      await storeEmulatorProvider(session, { key: PROVIDER_KEY, baseUrl: desktop.emulator.baseUrls.openai, apiKey: API_KEY })
      await waitFor('the key in the keyring', async () => ((await keyringSecret(desktop.keyring, PROVIDER_KEY)) === API_KEY ? true : undefined), 90_000)
    } finally {
      await session.end()
    }

    // The next start finds the keyring locked, and the keyring's unlock prompt cannot be shown (the session has
    // no display), as when the user refuses it: the question stays in the box, no conversation is made, and
    // nothing goes to the provider without its key.
    await lockKeyring(desktop.keyring)
    session = await desktop.driver.newSession()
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
