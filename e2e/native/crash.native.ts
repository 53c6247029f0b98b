import { readFile } from 'node:fs/promises'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from './support/display'
import { findProgramWindow, launchProgram, makeProfile, type Profile } from './support/program'
import { descendantsOf, run, waitFor } from './support/processes'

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

describe('the real program when its web process crashes', () => {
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

  it('loads the page again once, and after a second crash soon after offers only a way out', async () => {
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
})
