import { existsSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from './support/display'
import { closeWindow, findProgramWindow, launchProgram, makeProfile, type Profile } from './support/program'
import { waitFor } from './support/processes'

// The program started as a user starts it: no automation, output and exit code observed directly.
describe('the real program as a process', () => {
  let screen: VirtualDisplay
  let profile: Profile

  beforeAll(async () => {
    screen = await startVirtualDisplay()
    profile = await makeProfile()
  })

  afterAll(async () => {
    await screen?.stop()
    await profile?.remove()
  })

  it.each([
    ['no arguments', []],
    ['arguments', ['--help', '--version', '--display=:999', '--gtk-debug=all', 'paldrix://localhost/x']],
  ])('with %s logs only the first load and ends with exit code 0 when its window is closed', async (_, args) => {
    const program = launchProgram(profile.environment(screen.display), args)
    try {
      const window = await findProgramWindow(screen.display)
      expect(window).toMatchObject({ name: 'Paldrix', width: 800, height: 600 })
      // The page has run once the web view's storage folder for the identifier exists. A later run finds the
      // folder there already, so the first load's log line is awaited too.
      await waitFor('the page to load', async () =>
        existsSync(join(profile.folder, 'data/app.paldrix.desktop/localstorage')) &&
        program.stdout().includes('Allowing paldrix scheme navigation')
          ? true
          : undefined,
      )
      await new Promise((resolve) => setTimeout(resolve, 1000))

      await closeWindow(screen.display, window.id)
      expect(await program.exited).toBe(0)
      // The navigation guard reports the first load of the app origin's root, under the label "main".
      expect(program.stdout()).toBe(
        '[Navigation] main attempting to navigate to: paldrix://localhost/\n[Navigation] Allowing paldrix scheme navigation\n',
      )
      expect(program.stderr()).toBe('')
    } finally {
      await program.stop()
    }
  })

  it('without a display ends at once with exit code 101 and says why', async () => {
    const environment = profile.environment('')
    delete environment.DISPLAY
    const program = launchProgram(environment)
    expect(await program.exited).toBe(101)
    expect(program.stdout()).toBe('')
    expect(program.stderr()).toMatch(/^thread 'main' failed at .+\ncannot open the display/)
  })
})
