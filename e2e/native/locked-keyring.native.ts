import { describe, expect, it } from 'vitest'
import { KEYRING_PASSWORD, keyringSecret, lockKeyring } from '../../tools/test-support/native/keyring'
import { useKeyringDesktop, type KeyringDesktop } from '../../tools/test-support/native/keyringDesktop'
import { run, waitFor } from '../../tools/test-support/native/processes'
import { storeEmulatorProvider } from '../../tools/test-support/native/page'
import type { Session } from '../../tools/test-support/native/webdriver'

const API_KEY = `sk-e2e-${Date.now()}-locked`
const PROVIDER_KEY = 'custom_Emulator_6f1d2c3b-5a4e-4f7d-9c8b-1a2b3c4d5e6f'
const ENTER = '\uE007'

const chatRequests = (desktop: KeyringDesktop) => desktop.emulator.requests.filter((request) => request.kind === 'chat')

function pageText(session: Session): Promise<string> {
  return session.execute<string>('return document.body.innerText')
}

/** A first run sets up the provider and its key goes into the (then unlocked) keyring; the next start finds it locked. */
async function storeKeyAndLock(desktop: KeyringDesktop): Promise<void> {
  const session = await desktop.driver.newSession()
  try {
    await session.waitForMountedPage()
    await storeEmulatorProvider(session, { key: PROVIDER_KEY, baseUrl: desktop.emulator.baseUrls.openai, apiKey: API_KEY })
    await waitFor('the key in the keyring', async () => ((await keyringSecret(desktop.keyring, PROVIDER_KEY)) === API_KEY ? true : undefined), 90_000)
  } finally {
    await session.end()
  }
  await lockKeyring(desktop.keyring)
}

/** Starts the program and asks a question from the draft page. */
async function askFromDraftPage(desktop: KeyringDesktop): Promise<Session> {
  const session = await desktop.driver.newSession()
  await session.waitForMountedPage()
  const input = await waitFor('the draft page', () => session.findElement('.home-wide textarea'))
  await session.sendKeys(input, `What is a comet?${ENTER}`)
  return session
}

describe('a key in a locked keyring, in the real program', () => {
  const desktop = useKeyringDesktop(API_KEY)

  it('stops a question whose key stays locked with a word, and sends nothing without the key', async () => {
    // The keyring's unlock prompt cannot be shown (the keyring's session has no display), as when the user
    // refuses it: the question stays in the box, no conversation is made, and nothing goes to the provider
    // without its key.
    await storeKeyAndLock(desktop)
    const session = await askFromDraftPage(desktop)
    try {
      await waitFor('the locked-keyring notice', async () => ((await pageText(session)).includes('密钥环已锁定') ? true : undefined))
      expect(await pageText(session)).toContain('密钥环已锁定，无法读取「Emulator」的 API 密钥')
      expect(await session.url()).toMatch(/#\/$/)
      expect(await session.execute<string>('return document.querySelector(".home-wide textarea").value')).toBe('What is a comet?')
      expect(chatRequests(desktop)).toEqual([])
    } finally {
      await session.end()
    }
  })
})

describe('a key in a locked keyring unlocked by the user, in the real program', () => {
  const desktop = useKeyringDesktop(API_KEY, { keyringPrompts: true })

  it('sends the question with its key once the user types the keyring password into the unlock prompt', async () => {
    await storeKeyAndLock(desktop)
    const session = await askFromDraftPage(desktop)
    try {
      const xdotool = (args: string[]) => run('xdotool', args, { PATH: process.env.PATH, DISPLAY: desktop.screen.display })
      const prompt = await waitFor('the unlock prompt', async () =>
        (await xdotool(['search', '--onlyvisible', '--class', 'gcr-prompter']).catch(() => '')).trim().split('\n')[0] || undefined,
      )
      expect(chatRequests(desktop)).toEqual([])
      await xdotool(['windowfocus', '--sync', prompt])
      await xdotool(['type', '--delay', '30', KEYRING_PASSWORD])
      await xdotool(['key', 'Return'])
      await waitFor('the answer', async () =>
        (await session.execute<boolean>(
          `return document.querySelector('.message-container[data-role="assistant"]')?.innerText.includes('Hello from the emulator.') === true`,
        )) || undefined,
      )
      expect(chatRequests(desktop).map((request) => request.headers.authorization)).toEqual([`Bearer ${API_KEY}`])
      expect(await pageText(session)).not.toContain('密钥环已锁定')
    } finally {
      await session.end()
    }
  })
})
