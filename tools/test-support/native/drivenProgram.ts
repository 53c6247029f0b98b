import { startVirtualDisplay, type VirtualDisplay } from './display'
import { installTestBrowser } from './page'
import { makeProfile, type Profile } from './program'
import { WebDriver } from './webdriver'

/** What a test file drives the program with: a virtual display, a fresh user and the web-view driver. */
export interface DrivenProgram {
  screen: VirtualDisplay
  profile: Profile
  driver: WebDriver
  stop(): Promise<void>
}

/**
 * Starts the three for one test file. `prepare` runs on the new user's folders before the driver starts
 * (for example to install a test default browser there); `environment` adds variables for the program (for
 * example the session bus of a test keyring).
 */
export async function startDrivenProgram(
  prepare?: (profile: Profile) => Promise<void>,
  environment: NodeJS.ProcessEnv = {},
): Promise<DrivenProgram> {
  const screen = await startVirtualDisplay()
  const profile = await makeProfile()
  let driver: WebDriver | undefined
  const stop = async () => {
    await driver?.stop()
    await screen.stop()
    await profile.remove()
  }
  try {
    await prepare?.(profile)
    driver = await WebDriver.start(profile.environment(screen.display, environment))
  } catch (error) {
    await stop()
    throw error
  }
  return { screen, profile, driver, stop }
}

/** A driven program whose user has a test default browser: `browserRecord` lists the addresses it was given. */
export type BrowsingProgram = DrivenProgram & { browserRecord: string }

export async function startDrivenProgramWithTestBrowser(): Promise<BrowsingProgram> {
  let browserRecord = ''
  const program = await startDrivenProgram(async (profile) => {
    browserRecord = await installTestBrowser(profile)
  })
  return { ...program, browserRecord }
}
