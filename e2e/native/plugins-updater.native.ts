import { execFile } from 'node:child_process'
import { chmod, copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from './support/display'
import { channelMessages, invoke, openChannel } from './support/page'
import { startProcess, waitFor, type RunningProcess } from './support/processes'
import { makeProfile, repositoryRoot, type Profile } from './support/program'
import { WebDriver } from './support/webdriver'

const runTool = promisify(execFile)

/**
 * The test build: only it lets the update feed, its certificate authority and the trusted key be given in
 * the environment (the program as it ships trusts its configured key alone).
 */
const testBuild = process.env.PALDRIX_TEST_HOOKS_PROGRAM ?? join(repositoryRoot, 'build-sanitize/paldrix')
const testServerScript = join(repositoryRoot, 'tools/test-support/test-server.mjs')

/** The HTTPS test server on a free loopback port, serving `root` under /files/. */
async function startUpdateServer(root: string, certificate: string, key: string): Promise<{ origin: string; server: RunningProcess }> {
  const server = startProcess('node', [testServerScript, '--root', root, '--cert', certificate, '--key', key], {
    stdio: ['pipe', 'pipe', 'pipe'],
  })
  const port = await waitFor('the update server', async () => {
    const line = server.stdout().split('\n')[0]
    return line ? (JSON.parse(line) as { port: number }).port : undefined
  })
  return { origin: `https://127.0.0.1:${port}`, server }
}

describe('the self-update of the real program', () => {
  let folder: string
  let screen: VirtualDisplay
  let profile: Profile
  let driver: WebDriver
  let update: { origin: string; server: RunningProcess }
  let installedProgram: string
  let newProgram: string
  let marker: string

  beforeAll(async () => {
    folder = await mkdtemp(join(tmpdir(), 'paldrix-update-'))
    const published = join(folder, 'published')
    await mkdir(published)
    await mkdir(join(folder, 'installed'))

    // The installed program is a copy, so that the install replaces that copy and nothing of the build.
    installedProgram = join(folder, 'installed/paldrix')
    await copyFile(testBuild, installedProgram)
    await chmod(installedProgram, 0o755)

    // The "new version" records that it ran, and with which arguments; padding makes several pieces.
    marker = join(folder, 'new-version-ran')
    newProgram = join(published, 'paldrix-9.9.9')
    await writeFile(newProgram, `#!/bin/sh\nprintf '%s\\n' "$@" > '${marker}'\n# ${'x'.repeat(100_000)}\n`)

    const certificate = join(folder, 'cert.pem')
    const certificateKey = join(folder, 'cert-key.pem')
    await runTool('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1',
      '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', certificateKey, '-out', certificate])
    const publicKey = join(folder, 'update.pub')
    const secretKey = join(folder, 'update.key')
    await runTool('minisign', ['-G', '-W', '-f', '-p', publicKey, '-s', secretKey])
    await runTool('minisign', ['-S', '-s', secretKey, '-m', newProgram, '-x', `${newProgram}.minisig`, '-t', 'paldrix 9.9.9'])

    update = await startUpdateServer(published, certificate, certificateKey)
    const signature = await readFile(`${newProgram}.minisig`)
    await writeFile(
      join(published, 'latest.json'),
      JSON.stringify({
        version: '9.9.9',
        notes: 'Faster answers',
        pub_date: '2026-01-31T12:00:00Z',
        platforms: { 'linux-x86_64': { signature: signature.toString('base64'), url: `${update.origin}/files/paldrix-9.9.9` } },
      }),
    )

    screen = await startVirtualDisplay()
    profile = await makeProfile()
    driver = await WebDriver.start(
      profile.environment(screen.display, {
        PALDRIX_TEST_UPDATER_ENDPOINT: `${update.origin}/files/latest.json`,
        PALDRIX_TEST_UPDATER_PUBKEY: (await readFile(publicKey)).toString('base64'),
        PALDRIX_TEST_UPDATER_CA_FILE: certificate,
        // The test build carries the sanitizers; the web view's libraries keep memory for the process's life.
        ASAN_OPTIONS: 'detect_leaks=0',
      }),
    )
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
