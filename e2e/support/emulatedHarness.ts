import { afterAll, beforeAll, beforeEach } from 'vitest'
import { startProviderEmulator, type ProviderEmulator } from '../../tools/provider-emulator/index.mjs'
import { launchBrowser, type TestBrowser } from '../../tools/test-support/browser'
import { serveHarness, type HarnessName, type ServedHarness } from '../../tools/test-support/harness'

export interface EmulatedHarness {
  server: ServedHarness
  browser: TestBrowser
  emulator: ProviderEmulator
}

/**
 * Sets up a test file's shared fixture: one harness page served on loopback, one browser and one provider emulator
 * taking `apiKey`, for all of the file's tests, with the emulator's script and requests reset before each test.
 * The returned object is filled in before the first test runs.
 */
export function useEmulatedHarness(name: HarnessName, apiKey: string, options: { permissions?: string[] } = {}): EmulatedHarness {
  const fixture = {} as EmulatedHarness
  beforeAll(async () => {
    fixture.server = await serveHarness(name)
    fixture.browser = await launchBrowser()
    if (options.permissions) await fixture.browser.context.grantPermissions(options.permissions)
    fixture.emulator = await startProviderEmulator({ apiKey })
  })
  afterAll(async () => {
    await fixture.browser?.close()
    await fixture.server?.close()
    await fixture.emulator?.close()
  })
  beforeEach(() => fixture.emulator.reset())
  return fixture
}
