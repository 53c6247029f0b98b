import { existsSync } from 'node:fs'
import { readFile } from 'node:fs/promises'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from '../../tools/test-support/native/display'
import { closeWindow, findProgramWindow, launchProgram, makeProfile, type Profile } from '../../tools/test-support/native/program'
import { descendantsOf, run, waitFor } from '../../tools/test-support/native/processes'

const pageLoad = '[Navigation] Allowing paldrix scheme navigation\n'

/** The program's web process: the one that runs the page. */
async function webProcessOf(programId: number): Promise<number | undefined> {
  for (const id of await descendantsOf(programId)) {
    const name = await readFile(`/proc/${id}/comm`, 'utf8').catch(() => '')
    if (name.startsWith('WebKitWebProces')) return id
  }
  return undefined
}

/** Kills the program's current web process (not the one before it) and answers its id. */
async function killWebProcess(programId: number, previous?: number): Promise<number> {
  const id = await waitFor('the web process', async () => {
    const found = await webProcessOf(programId)
    return found !== previous ? found : undefined
  })
  process.kill(id, 'SIGKILL')
  return id
}

const occurrences = (text: string, part: string) => text.split(part).length - 1

// The program started as a user starts it: no automation, output and exit code observed directly.
describe('the real program as a process', () => {
  let screen: VirtualDisplay
  let profile: Profile

  beforeAll(async () => {
    screen = await startVirtualDisplay()
  })

  afterAll(() => screen?.stop())

  // A user of their own for each start: the first start's data folder must not stand for the next one's load.
  beforeEach(async () => {
    profile = await makeProfile()
  })

  afterEach(() => profile?.remove())

  it.each([
    ['no arguments', []],
    ['arguments', ['--help', '--version', '--display=:999', '--gtk-debug=all', 'paldrix://localhost/x']],
  ])('with %s logs only the first load and ends with exit code 0 when its window is closed', async (_, args) => {
    const program = launchProgram(profile.environment(screen.display), args)
    try {
      const window = await findProgramWindow(screen.display)
      expect(window).toMatchObject({ name: 'Paldrix', width: 800, height: 600 })
      // The guard hears of the first page when its document arrives; the page has run once the web view's
      // storage folder for the identifier exists.
      await waitFor('the first load', async () => (program.stdout().includes('Allowing paldrix scheme') ? true : undefined))
      await waitFor('the page to load', async () =>
        existsSync(join(profile.folder, 'data/app.paldrix.desktop/localstorage')) ? true : undefined,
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

  it('loads the page again once when its web process crashes, and after a second crash soon after offers only a way out', async () => {
    const program = launchProgram(profile.environment(screen.display))
    try {
      await findProgramWindow(screen.display)
      await waitFor('the first load', async () => (occurrences(program.stdout(), pageLoad) === 1 ? true : undefined))
      const programId = program.child.pid ?? -1

      const first = await killWebProcess(programId)
      await waitFor('the page loaded again', async () => (occurrences(program.stdout(), pageLoad) === 2 ? true : undefined))
      expect(program.stderr()).toBe("[Page] The web process of window `main` crashed; loading the page again\n")

      await killWebProcess(programId, first)
      const environment = { PATH: process.env.PATH, DISPLAY: screen.display }
      // Found by its class and then its title: xdotool matches only Latin-1 titles.
      const message = await waitFor('the message', async () => {
        const found = await run('xdotool', ['search', '--onlyvisible', '--class', 'Paldrix'], environment).catch(() => '')
        for (const id of found.trim().split('\n').filter(Boolean)) {
          if ((await run('xdotool', ['getwindowname', id], environment)).trim() === '页面无法继续运行') return id
        }
        return undefined
      })
      expect(program.stderr()).toContain(
        '[Page] The web process of window `main` crashed again within 30 seconds; the page is not loaded again\n',
      )
      // No third load: the page stays down until the user quits.
      await new Promise((resolve) => setTimeout(resolve, 1000))
      expect(occurrences(program.stdout(), pageLoad)).toBe(2)

      await run('xdotool', ['windowfocus', '--sync', message, 'key', 'Return'], environment)
      expect(await program.exited).toBe(0)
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
