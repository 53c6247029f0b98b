import { readdir, readFile } from 'node:fs/promises'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from './support/display'
import { invoke } from './support/page'
import { startKeyring, type Keyring } from './support/keyring'
import { makeProfile, type Profile } from './support/program'
import { WebDriver } from './support/webdriver'

/** Every file under a folder that holds the text (as UTF-8 bytes). */
async function filesHolding(folder: string, text: string): Promise<string[]> {
  const needle = Buffer.from(text, 'utf8')
  const found: string[] = []
  for (const entry of await readdir(folder, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue
    const path = join(entry.parentPath, entry.name)
    const contents = await readFile(path).catch(() => Buffer.alloc(0))
    if (contents.includes(needle)) found.push(path)
  }
  return found
}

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
