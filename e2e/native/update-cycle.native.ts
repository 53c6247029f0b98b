import { mkdtemp, readFile, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from './support/display'
import { startProcess, waitFor } from './support/processes'
import { closeWindow, findProgramWindow, makeProfile, type Profile } from './support/program'
import { installTestProgram, startUpdateFeed, testHooksProgram, type UpdateFeed } from './support/updateFeed'
import { WebDriver } from './support/webdriver'

// What the sanitizers write when they find a fault.
const SANITIZER_REPORT = /Sanitizer|runtime error:/

describe("the page's own update cycle in the real program", () => {
  let folder: string
  let screen: VirtualDisplay
  let profile: Profile
  let feed: UpdateFeed | undefined
  let driver: WebDriver | undefined

  beforeEach(async () => {
    folder = await mkdtemp(join(tmpdir(), 'paldrix-update-cycle-'))
    screen = await startVirtualDisplay()
    profile = await makeProfile()
  })

  afterEach(async () => {
    await driver?.stop()
    await feed?.server.stop()
    await screen?.stop()
    await profile?.remove()
    await rm(folder, { recursive: true, force: true })
    driver = undefined
    feed = undefined
  })

  it('finds 9.9.9 at start, downloads it with progress, and "升级" installs it and restarts into it', async () => {
    const installedProgram = await installTestProgram(folder)
    // About 100 pieces, one every 100 ms: the download still runs when the test starts to watch it.
    feed = await startUpdateFeed(folder, { version: '9.9.9', route: 'paced', paddingBytes: 1_600_000 })
    driver = await WebDriver.start(profile.environment(screen.display, feed.environment))
    const session = await driver.newSession(['--first', 'two words'], installedProgram)
    await session.waitForMountedPage()
    await session.execute(
      `window.__updateLines = [];
       const log = console.log.bind(console);
       console.log = (...values) => { window.__updateLines.push(values.join(' ')); log(...values) };`,
    )

    const button = await waitFor(
      'the upgrade button',
      async () => (await session.execute<string | null>('return document.querySelector(".upgrade-btn")?.textContent.trim() ?? null')) ?? undefined,
      90_000,
    )
    expect(button).toBe('升级')
    const size = (await readFile(feed.newProgram)).length
    const lines = await session.execute<string[]>('return window.__updateLines')
    const progress = lines.filter((line) => line.startsWith('downloaded '))
    expect(progress.length).toBeGreaterThan(1)
    expect(progress.every((line) => new RegExp(`^downloaded \\d+ from ${size}$`).test(line))).toBe(true)
    expect(lines.slice(-3)).toEqual([`downloaded ${size} from ${size}`, 'download finished', 'update downloaded and ready to install'])
    expect(await session.execute('return [localStorage.getItem("update/downloaded"), JSON.parse(localStorage.getItem("update/info")).version]')).toEqual([
      'true',
      '9.9.9',
    ])

    // The restart ends the program, possibly before the driver has the script's answer.
    await session.execute('document.querySelector(".upgrade-btn").click(); return true').catch(() => undefined)
    const ranWith = await waitFor('the new version to run', async () => readFile(feed!.marker, 'utf8').catch(() => undefined))
    expect(ranWith.split('\n')).toEqual(expect.arrayContaining(['--first', 'two words']))
    expect(await readFile(installedProgram)).toEqual(await readFile(feed.newProgram))
    await session.end().catch(() => undefined)
    // The test build starts slowly and the download is paced on purpose.
  }, 240_000)

  it('ends cleanly, with exit code 0 and no sanitizer report, when its window closes during a download', async () => {
    // The package keeps coming, so the download is busy receiving when the program ends.
    feed = await startUpdateFeed(folder, { version: '9.9.9', route: 'stream', logRequests: true })
    // Started as a user starts it: the page's own cycle finds the update and starts to download it.
    const program = startProcess(testHooksProgram, [], { env: profile.environment(screen.display, feed.environment) })
    try {
      await waitFor('the download to start', async () => (feed!.requests().includes('/stream') ? true : undefined), 60_000)
      const window = await findProgramWindow(screen.display)
      await closeWindow(screen.display, window.id)
      expect(await program.exited).toBe(0)
      expect(program.stderr()).not.toMatch(SANITIZER_REPORT)
    } finally {
      await program.stop()
    }
  })
})
