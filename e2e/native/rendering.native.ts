import { existsSync, readdirSync } from 'node:fs'
import { readdir, readFile } from 'node:fs/promises'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from '../../tools/test-support/native/display'
import { descendantsOf, waitFor } from '../../tools/test-support/native/processes'
import { makeProfile, type Profile } from '../../tools/test-support/native/program'
import { WebDriver } from '../../tools/test-support/native/webdriver'

/** The names of a process's threads; the web process names the ones that composite and rasterize. */
async function threadNames(pid: number): Promise<string[]> {
  const tasks = await readdir(`/proc/${pid}/task`)
  return Promise.all(tasks.map(async (task) => (await readFile(`/proc/${pid}/task/${task}/comm`, 'utf8')).trim()))
}

async function webProcessOf(driver: WebDriver): Promise<number> {
  return waitFor('the web process', async () => {
    for (const pid of await descendantsOf(driver.pid)) {
      if ((await readFile(`/proc/${pid}/comm`, 'utf8').catch(() => '')).trim() === 'WebKitWebProces') return pid
    }
    return undefined
  })
}

/** Threads of GPU compositing: the compositor's, and on this machine's software GL, llvmpipe's. */
const compositing = /Compositor|llvmpipe/

const hasRenderNode = existsSync('/dev/dri') && readdirSync('/dev/dri').some((name) => name.startsWith('renderD'))

// The first-start dialog is the page's first layered, animated element: it is what used to switch the web
// view into compositing on a software GL.
describe('the web view of the real program composites on the GPU only where one draws', () => {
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
    { forced: 'on', composites: true },
    { forced: 'off', composites: false },
    // This machine has no GPU: its only GL is Mesa's software one.
    ...(hasRenderNode ? [] : [{ forced: 'unset', composites: false }]),
  ])('with PALDRIX_HARDWARE_ACCELERATION $forced: compositing $composites', async ({ forced, composites }) => {
    const extra = forced === 'unset' ? {} : { PALDRIX_HARDWARE_ACCELERATION: forced }
    const driver = await WebDriver.start(profile.environment(screen.display, extra))
    try {
      const session = await driver.newSession()
      try {
        await waitFor('the first-start dialog, at rest', async () =>
          (await session.execute<boolean>(
            `const dialog = document.querySelector('[data-slot="dialog-content"]');
             return !!dialog && document.getAnimations().length === 0`,
          ))
            ? true
            : undefined,
        )
        const threads = await threadNames(await webProcessOf(driver))
        expect(threads.some((name) => compositing.test(name))).toBe(composites)
      } finally {
        await session.end()
      }
    } finally {
      await driver.stop()
    }
  })
})
