import { execFile } from 'node:child_process'
import { chmod, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from '../../tools/test-support/native/display'
import { invoke } from '../../tools/test-support/native/page'
import { startProcess, waitFor } from '../../tools/test-support/native/processes'
import { closeWindow, findProgramWindow, makeProfile, type Profile } from '../../tools/test-support/native/program'
import { installTestProgram, startUpdateFeed, testHooksProgram, type UpdateFeed } from './support/updateFeed'
import { WebDriver, type Session } from '../../tools/test-support/native/webdriver'

const runTool = promisify(execFile)

/**
 * Makes the folder refuse every change, or lets it change again. Permissions do not stop root, so under root
 * the folder is made immutable instead.
 */
function setImmutable(folder: string, immutable: boolean): Promise<unknown> {
  if (process.getuid?.() !== 0) return chmod(folder, immutable ? 0o555 : 0o755)
  return runTool('chattr', [immutable ? '+i' : '-i', folder])
}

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
    await setImmutable(join(folder, 'installed'), false).catch(() => undefined)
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
    // The button shows at the download's last event; the line that ends the download is logged a moment later.
    const lines = await waitFor('the end of the download in the log', async () => {
      const logged = await session.execute<string[]>('return window.__updateLines')
      return logged.includes('update downloaded and ready to install') ? logged : undefined
    })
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

  const packageRequests = () => feed!.requests().filter((path) => path.endsWith('/paldrix-9.9.9')).length
  const checks = () => feed!.requests().filter((path) => path.endsWith('/latest.json')).length
  const upgradeButton = (session: Session) => session.execute<boolean>('return Boolean(document.querySelector(".upgrade-btn"))')

  it('says why after "升级", keeps the button, and installs on the retry once the folder may be changed', async () => {
    const installedProgram = await installTestProgram(folder)
    await setImmutable(join(folder, 'installed'), true)
    feed = await startUpdateFeed(folder, { version: '9.9.9', logRequests: true })
    driver = await WebDriver.start(profile.environment(screen.display, feed.environment))

    const session = await driver.newSession(['--retried'], installedProgram)
    await session.waitForMountedPage()
    await waitFor('the upgrade button', async () => (await upgradeButton(session)) || undefined, 90_000)
    expect(packageRequests()).toBe(1)
    await session.execute('document.querySelector(".upgrade-btn").click()')

    const shown = await waitFor('the failure toast', async () =>
      (await session.execute<string | null>('return document.querySelector("[data-sonner-toast]")?.textContent ?? null')) ?? undefined,
    )
    expect(shown).toContain('无法安装新版本 9.9.9：程序所在的文件夹没有写入权限')
    expect(shown).toContain('可再次点击“升级”重试')
    expect(shown).toContain(`（原始错误：Could not install the update: Cannot create the new program file in ${join(folder, 'installed')}`)
    // A cause that can be mended blocks nothing: the button stays and no version is recorded as failed.
    expect(await upgradeButton(session)).toBe(true)
    expect(await session.execute('return localStorage.getItem("update/failedVersion")')).toBeNull()

    await setImmutable(join(folder, 'installed'), false)
    await session.execute('document.querySelector(".upgrade-btn").click(); return true').catch(() => undefined)
    const ranWith = await waitFor('the new version to run', async () => readFile(feed!.marker, 'utf8').catch(() => undefined))
    expect(ranWith.split('\n')).toContain('--retried')
    expect(await readFile(installedProgram)).toEqual(await readFile(feed.newProgram))
    expect(packageRequests()).toBe(1)
    await session.end().catch(() => undefined)
  }, 240_000)

  it('blocks a version whose package fails its signature, and does not fetch it at the next start', async () => {
    const installedProgram = await installTestProgram(folder)
    feed = await startUpdateFeed(folder, { version: '9.9.9', logRequests: true })
    await writeFile(feed.newProgram, '#!/bin/sh\necho tampered\n')
    driver = await WebDriver.start(profile.environment(screen.display, feed.environment))

    let session = await driver.newSession([], installedProgram)
    await session.waitForMountedPage()
    await waitFor('the refused version to be recorded', async () =>
      (await session.execute<string | null>('return localStorage.getItem("update/failedVersion")')) ?? undefined,
    60_000).then((version) => expect(version).toBe('9.9.9'))
    expect(await upgradeButton(session)).toBe(false)
    await session.end()

    session = await driver.newSession([], installedProgram)
    await session.waitForMountedPage()
    await waitFor('the check at start', async () => (checks() >= 2 ? true : undefined), 60_000)
    await new Promise((resolve) => setTimeout(resolve, 3000))
    expect(packageRequests()).toBe(1)
    expect(await upgradeButton(session)).toBe(false)
    await session.end()
  }, 240_000)

  it('survives a feed nested 60,000 levels deep, and its check fails with a named error', async () => {
    const installedProgram = await installTestProgram(folder)
    feed = await startUpdateFeed(folder, { version: '9.9.9', logRequests: true })
    const published = join(feed.newProgram, '..', 'latest.json')
    const honest = await readFile(published, 'utf8')
    await writeFile(published, `${honest.slice(0, -1)},"extra":${'['.repeat(60_000)}${']'.repeat(60_000)}}`)
    driver = await WebDriver.start(profile.environment(screen.display, feed.environment))

    const session = await driver.newSession([], installedProgram)
    await session.waitForMountedPage()
    await waitFor('the check at start', async () => (checks() >= 1 ? true : undefined), 60_000)
    expect(await invoke(session, 'plugin:updater|check')).toEqual({
      ok: false,
      value: `Could not check for updates: The update feed is nested deeper than 128 levels (${feed.origin}/files/latest.json)`,
    })
    expect(packageRequests()).toBe(0)
    expect(await upgradeButton(session)).toBe(false)
    await session.end()
  }, 240_000)
})
