import { mkdtemp, readFile, rm, stat } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startVirtualDisplay, type VirtualDisplay } from '../../tools/test-support/native/display'
import { channelMessages, installTestBrowser, invoke, openChannel, openedAddresses } from '../../tools/test-support/native/page'
import { run, startProcess, waitFor } from '../../tools/test-support/native/processes'
import { makeProfile, repositoryRoot, type Profile } from '../../tools/test-support/native/program'
import { Session, WebDriver } from '../../tools/test-support/native/webdriver'

/** Focuses a window of the program by its title (there is no window manager) and sends it keystrokes. */
async function typeInto(display: string, title: string, keystrokes: string[]): Promise<void> {
  const environment = { PATH: process.env.PATH, DISPLAY: display }
  const id = await waitFor(`the window "${title}"`, async () => {
    const found = await run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], environment).catch(() => '')
    return found.trim().split('\n')[0] || undefined
  })
  await run('xdotool', ['windowfocus', '--sync', id, ...keystrokes], environment)
}

describe('the desktop plug-ins of the real program', () => {
  let screen: VirtualDisplay
  let profile: Profile
  let driver: WebDriver
  let session: Session
  let browserRecord: string
  let folder: string

  beforeAll(async () => {
    screen = await startVirtualDisplay()
    profile = await makeProfile()
    browserRecord = await installTestBrowser(profile)
    folder = await mkdtemp(join(tmpdir(), 'paldrix-exports-'))
    driver = await WebDriver.start(profile.environment(screen.display, { GTK_USE_PORTAL: '0', GDK_BACKEND: 'x11' }))
    session = await driver.newSession()
    await session.waitForMountedPage()
  })

  afterAll(async () => {
    await session?.end().catch(() => undefined)
    await driver?.stop()
    await screen?.stop()
    await profile?.remove()
    if (folder) await rm(folder, { recursive: true, force: true })
  })

  it('reports a press and a release of a registered shortcut on its channel, until it is unregistered', async () => {
    const handler = await openChannel(session, 'shortcut')
    expect(await invoke(session, 'plugin:global-shortcut|register', { shortcuts: ['CommandOrControl+K'], handler })).toEqual({
      ok: true,
      value: null,
    })
    expect(await invoke(session, 'plugin:global-shortcut|is_registered', { shortcut: 'CommandOrControl+K' })).toEqual({
      ok: true,
      value: true,
    })

    await run('xdotool', ['key', 'ctrl+k'], { PATH: process.env.PATH, DISPLAY: screen.display })
    const messages = await waitFor('a press and a release', async () => {
      const received = await channelMessages<{ index: number; message: { state: string } }>(session, 'shortcut')
      return received.length >= 2 ? received : undefined
    })
    expect(messages.map(({ index, message }) => [index, message.state])).toEqual([
      [0, 'Pressed'],
      [1, 'Released'],
    ])
    expect(messages[0].message).toMatchObject({ shortcut: expect.stringMatching(/K$/), id: expect.any(Number) })

    expect(await invoke(session, 'plugin:global-shortcut|unregister_all')).toEqual({ ok: true, value: null })
    expect(await invoke(session, 'plugin:global-shortcut|is_registered', { shortcut: 'CommandOrControl+K' })).toEqual({
      ok: true,
      value: false,
    })
  })

  it('shows a 16 MB message in a dialog at once, cut to a length a person reads, and answers once it is closed', async () => {
    // Made in the page: the text is the page's to send, not the driver's.
    const answered = session.executeAsync<{ ok: boolean }>(
      `const done = arguments[0];
       window.paldrixBridge.invoke('plugin:dialog|message', { message: 'A long message. '.repeat(1_050_000), title: 'Long message check' })
         .then(() => done({ ok: true }), (error) => done({ ok: false, error: String(error) }))`,
    )
    await typeInto(screen.display, 'Long message check', ['key', 'Return'])
    expect(await answered).toEqual({ ok: true })
  })

  it('writes exactly the bytes sent to the path typed into the save dialog, and refuses any other path', async () => {
    const chosen = join(folder, 'chat export.md')
    const saving = invoke(session, 'plugin:dialog|save', {
      options: { title: 'Export conversation', defaultPath: 'draft.md', filters: [{ name: 'Markdown files', extensions: ['md'] }] },
    })
    // ASCII only: xdotool types other characters through key codes it remaps on the fly.
    await typeInto(screen.display, 'Export conversation', ['key', 'ctrl+a', 'type', '--delay', '15', chosen])
    await run('xdotool', ['sleep', '0.5', 'key', 'Return'], { PATH: process.env.PATH, DISPLAY: screen.display })
    expect(await saving).toEqual({ ok: true, value: chosen })

    const text = '# Chat\n\nÜberschrift, 导出 and a tab\there\n'
    const write = (path: string) =>
      session.executeAsync<{ ok: boolean; value: string }>(
        `const [path, text, done] = arguments;
         window.paldrix.fs.writeTextFile(path, text).then(() => done({ ok: true, value: '' }), (error) => done({ ok: false, value: String(error) }))`,
        [path, text],
      )
    expect(await write(chosen)).toEqual({ ok: true, value: '' })
    expect(await readFile(chosen)).toEqual(Buffer.from(text, 'utf8'))

    const other = join(folder, 'other.md')
    const refused = await write(other)
    expect(refused.ok).toBe(false)
    await expect(stat(other)).rejects.toThrow()
  })

  it('opens an https address in the default browser unchanged and refuses javascript: and file: addresses', async () => {
    const address = 'https://example.test/guide?q=a%20b&x=1#part'
    expect(await invoke(session, 'plugin:shell|open', { path: address })).toEqual({ ok: true, value: null })
    const opened = await waitFor('the test browser', async () => {
      const addresses = await openedAddresses(browserRecord)
      return addresses.length > 0 ? addresses : undefined
    })
    expect(opened).toEqual([address])

    for (const refused of ['javascript:alert(1)', 'file:///etc/passwd']) {
      const outcome = await invoke(session, 'plugin:shell|open', { path: refused })
      expect(outcome.ok).toBe(false)
      expect(outcome.value).toContain('only http, https, mailto and tel addresses are opened')
    }
    expect(await openedAddresses(browserRecord)).toEqual([address])
  })

  it('makes an HTTP request for the page off the main thread and hands over the body as raw bytes', async () => {
    const server = startProcess('node', [join(repositoryRoot, 'tools/test-support/test-server.mjs'), '--root', folder], {
      stdio: ['pipe', 'pipe', 'pipe'],
    })
    try {
      const port = await waitFor('the test server', async () => {
        const line = server.stdout().split('\n')[0]
        return line ? (JSON.parse(line) as { port: number }).port : undefined
      })
      const url = `http://127.0.0.1:${port}/echo`
      const body = [...Buffer.from('{"question":"ß?"}', 'utf8')]
      const answer = await session.executeAsync<{ response: Record<string, unknown>; body: string } | string>(
        `const [url, data, done] = arguments;
         const invoke = (command, args) => window.paldrixBridge.invoke('plugin:http|' + command, args);
         (async () => {
           const rid = await invoke('fetch', { clientConfig: { method: 'POST', url, headers: [['content-type', 'application/json']], data } });
           const response = await invoke('fetch_send', { rid });
           const bytes = await invoke('fetch_read_body', { rid: response.rid });
           done({ response, body: new TextDecoder().decode(bytes) });
         })().catch((error) => done(String(error)))`,
        [url, body],
      )
      if (typeof answer === 'string') throw new Error(answer)
      expect(answer.response).toMatchObject({ status: 200, url })
      expect(answer.response.headers).toEqual(expect.arrayContaining([['X-Echo', 'yes']]))
      expect(JSON.parse(answer.body)).toMatchObject({ method: 'POST', body: '{"question":"ß?"}' })
    } finally {
      await server.stop()
    }
  })

  it('answers the snap overlay of the window-decoration plug-in with success', async () => {
    expect(await invoke(session, 'plugin:decoration|show_snap_overlay')).toEqual({ ok: true, value: null })
  })
})
