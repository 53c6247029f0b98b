import { mkdtemp, readFile, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from '../../tools/test-support/native/display'
import { channelMessages, invoke, openChannel } from '../../tools/test-support/native/page'
import { waitFor } from '../../tools/test-support/native/processes'
import { makeProfile, type Profile } from '../../tools/test-support/native/program'
import { installTestProgram, startUpdateFeed, type UpdateFeed } from './support/updateFeed'
import { WebDriver } from '../../tools/test-support/native/webdriver'

describe('the self-update of the real program', () => {
  let folder: string
  let screen: VirtualDisplay
  let profile: Profile
  let driver: WebDriver
  let update: UpdateFeed
  let installedProgram: string
  let newProgram: string
  let marker: string

  beforeAll(async () => {
    folder = await mkdtemp(join(tmpdir(), 'paldrix-update-'))
    installedProgram = await installTestProgram(folder)
    update = await startUpdateFeed(folder, { version: '9.9.9' })
    newProgram = update.newProgram
    marker = update.marker
    screen = await startVirtualDisplay()
    profile = await makeProfile()
    driver = await WebDriver.start(profile.environment(screen.display, update.environment))
  })

  afterAll(async () => {
    await driver?.stop()
    await update?.server.stop()
    await screen?.stop()
    // The ended program's web processes may still be writing their caches for a moment.
    if (profile) await rm(profile.folder, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 })
    if (folder) await rm(folder, { recursive: true, force: true })
  })

  it('finds 9.9.9, reports the download on its channel, replaces the program file and restarts into it', async () => {
    const session = await driver.newSession(['--first', 'two words'], installedProgram)
    await session.waitForMountedPage()

    const checked = await invoke(session, 'plugin:updater|check')
    expect(checked.ok).toBe(true)
    const found = checked.value as { rid: number; currentVersion: string; version: string; date: string; body: string; rawJson: unknown }
    expect(found).toMatchObject({ currentVersion: '1.0.6', version: '9.9.9', date: '2026-01-31T12:00:00Z', body: 'Faster answers' })
    expect(found.rawJson).toMatchObject({ version: '9.9.9' })

    const onEvent = await openChannel(session, 'download')
    const downloaded = await invoke(session, 'plugin:updater|download', { onEvent, rid: found.rid })
    expect(downloaded.ok).toBe(true)
    const size = (await readFile(newProgram)).length
    type Delivery = { index: number; end?: true; message?: { event: string; data?: { contentLength?: number; chunkLength?: number } } }
    const deliveries = await waitFor('the end of the download channel', async () => {
      const received = await channelMessages<Delivery>(session, 'download')
      return received.some((delivery) => delivery.end) ? received : undefined
    })
    const events = deliveries.filter((delivery) => !delivery.end).map((delivery) => delivery.message!)
    expect(events[0]).toEqual({ event: 'Started', data: { contentLength: size } })
    expect(events.at(-1)).toEqual({ event: 'Finished' })
    const progress = events.slice(1, -1)
    expect(progress.length).toBeGreaterThan(1)
    expect(progress.every((event) => event.event === 'Progress')).toBe(true)
    expect(progress.reduce((sum, event) => sum + (event.data?.chunkLength ?? 0), 0)).toBe(size)

    expect(await invoke(session, 'plugin:updater|install', { updateRid: found.rid, bytesRid: downloaded.value })).toEqual({
      ok: true,
      value: null,
    })
    expect(await readFile(installedProgram)).toEqual(await readFile(newProgram))

    // The restart is never answered: the program ends and its new version starts in its place.
    // The program may end before the driver has its answer to the script that asks for the restart.
    await session.execute('window.paldrixBridge.invoke("plugin:process|restart", {}); return true').catch(() => undefined)
    const ranWith = await waitFor('the new version to run', async () => (await readFile(marker, 'utf8').catch(() => undefined)))
    expect(ranWith.split('\n')).toEqual(expect.arrayContaining(['--first', 'two words']))
    await session.end().catch(() => undefined)
  })
})
