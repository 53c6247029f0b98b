// The real program's surroundings for tests of keys: a virtual display, a fresh user, a test keyring, the provider
// emulator and the web-view driver, started before the tests of the calling `describe` and stopped after them.
import { afterAll, beforeAll } from 'vitest'
import { startProviderEmulator, type ProviderEmulator } from '../../provider-emulator/index.mjs'
import { startVirtualDisplay, type VirtualDisplay } from './display'
import { startKeyring, type Keyring } from './keyring'
import { makeProfile, type Profile } from './program'
import { WebDriver } from './webdriver'

export interface KeyringDesktop {
  readonly screen: VirtualDisplay
  readonly profile: Profile
  readonly keyring: Keyring
  readonly emulator: ProviderEmulator
  readonly driver: WebDriver
}

/**
 * The emulator takes only `apiKey`. The fields are there once the `describe`'s first test runs. With
 * `keyringPrompts`, the keyring's prompts open on the virtual display, to be answered there.
 */
export function useKeyringDesktop(apiKey: string, options: { keyringPrompts?: boolean } = {}): KeyringDesktop {
  const desktop: Partial<{ -readonly [Name in keyof KeyringDesktop]: KeyringDesktop[Name] }> = {}
  beforeAll(async () => {
    desktop.screen = await startVirtualDisplay()
    desktop.profile = await makeProfile()
    desktop.keyring = await startKeyring({ promptDisplay: options.keyringPrompts ? desktop.screen.display : undefined })
    desktop.emulator = await startProviderEmulator({ apiKey })
    desktop.driver = await WebDriver.start(desktop.profile.environment(desktop.screen.display, { DBUS_SESSION_BUS_ADDRESS: desktop.keyring.address }))
  })
  afterAll(async () => {
    await desktop.driver?.stop()
    await desktop.emulator?.close()
    await desktop.keyring?.stop()
    await desktop.screen?.stop()
    await desktop.profile?.remove()
  })
  return desktop as KeyringDesktop
}
