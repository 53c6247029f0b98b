import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from '../../tools/test-support/native/display'
import { filesHolding, startKeyring, type Keyring } from '../../tools/test-support/native/keyring'
import { invoke } from '../../tools/test-support/native/page'
import { makeProfile, type Profile } from '../../tools/test-support/native/program'
import { WebDriver } from '../../tools/test-support/native/webdriver'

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
