import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from './support/display'
import { filesHolding, startKeyring, type Keyring } from './support/keyring'
import { invoke } from './support/page'
import { makeProfile, type Profile } from './support/program'
import { WebDriver } from './support/webdriver'

describe('the key storage of the real program', () => {
  let screen: VirtualDisplay
  let profile: Profile
  let keyring: Keyring
  let driver: WebDriver

  beforeAll(async () => {
    screen = await startVirtualDisplay()
    profile = await makeProfile()
    keyring = await startKeyring()
    driver = await WebDriver.start(profile.environment(screen.display, { DBUS_SESSION_BUS_ADDRESS: keyring.address }))
  })

  afterAll(async () => {
    await driver?.stop()
    await keyring?.stop()
    await screen?.stop()
    await profile?.remove()
  })

  it('stores, reads and deletes a provider key from the page, and keeps it out of the program folders', async () => {
    const key = `sk-e2e-${Date.now()}-secret`
    const session = await driver.newSession()
    try {
      await session.waitForMountedPage()
      expect(await invoke(session, 'plugin:key-storage|read', { provider: 'openai' })).toEqual({ ok: true, value: null })
      expect(await invoke(session, 'plugin:key-storage|store', { provider: 'openai', key })).toEqual({ ok: true, value: null })
      expect(await invoke(session, 'plugin:key-storage|read', { provider: 'openai' })).toEqual({ ok: true, value: key })
      expect(await invoke(session, 'plugin:key-storage|read', { provider: 'deepseek' })).toEqual({ ok: true, value: null })

      expect(await filesHolding(profile.folder, key)).toEqual([])

      expect(await invoke(session, 'plugin:key-storage|delete', { provider: 'openai' })).toEqual({ ok: true, value: null })
      expect(await invoke(session, 'plugin:key-storage|read', { provider: 'openai' })).toEqual({ ok: true, value: null })
    } finally {
      await session.end()
    }
    // What the web view kept after the session, too.
    expect(await filesHolding(profile.folder, key)).toEqual([])
  })
})
