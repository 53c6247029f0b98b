import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { serveDist } from '../support/server'
import { startDrivenProgramWithTestBrowser, type BrowsingProgram } from '../../tools/test-support/native/drivenProgram'
import { findProgramWindow, repositoryRoot } from '../../tools/test-support/native/program'
import { run, waitFor } from '../../tools/test-support/native/processes'
import { invoke, openedAddresses } from '../../tools/test-support/native/page'

/** What a hostile page script could do to read the invoke key (see the file). */
const prototypeSpy = readFileSync(join(repositoryRoot, 'e2e/support/prototype-spy.js'), 'utf8')

/** The program with the test-only plug-in "bridge-test" (built with the tests, never shipped). */
const testProgram = process.env.PALDRIX_BRIDGE_TEST_PROGRAM ?? join(repositoryRoot, 'build/tests/paldrix_bridge_test_program')

describe('the command bridge of the real program', () => {
  let program: BrowsingProgram

  beforeAll(async () => {
    program = await startDrivenProgramWithTestBrowser()
  })

  afterAll(() => program?.stop())

  it('answers commands, refusals and unknown names with their own texts', async () => {
    const session = await program.driver.newSession([], testProgram)
    try {
      await session.waitForMountedPage()
      expect(await invoke(session, 'greet', { name: 'Ada' })).toEqual({
        ok: true,
        value: 'Hello, Ada! Native code greets you warmly!',
      })
      expect(await invoke(session, 'greet', {})).toEqual({
        ok: false,
        value: 'invalid args `name` for command `greet`: command greet missing required key name',
      })
      expect(await invoke(session, 'no_such_command')).toEqual({ ok: false, value: 'Command no_such_command not found' })
      expect(await invoke(session, 'plugin:window|set_title', { title: 'x' })).toEqual({
        ok: false,
        value: 'Command plugin:window|set_title not allowed by ACL',
      })
      expect(await invoke(session, 'plugin:no-such-plugin|anything')).toEqual({
        ok: false,
        value: 'Command plugin:no-such-plugin|anything not allowed by ACL',
      })
      // The global API scripts ran after the bridge and the plug-ins' scripts, each adding its member.
      expect(
        await session.execute('return ["dialog", "fs", "globalShortcut", "http", "process", "shell", "updater"].filter((name) => !window.paldrix[name])'),
      ).toEqual([])
      expect(await invoke(session, 'plugin:navigation-handler|anything')).toEqual({
        ok: false,
        value: 'Command plugin:navigation-handler|anything not allowed by ACL',
      })
      expect(await invoke(session, 'plugin:app|framework_version')).toEqual({ ok: true, value: '1.0.0' })
      expect(await invoke(session, 'plugin:app|version')).toEqual({ ok: true, value: '1.0.6' })
      expect(await invoke(session, 'plugin:decoration|show_snap_overlay')).toEqual({ ok: true, value: null })
      expect(await invoke(session, 'plugin:bridge-test|answer_later')).toEqual({
        ok: true,
        value: 'answered from a worker thread',
      })
    } finally {
      await session.end()
    }
  })

  it('refuses a call with another invoke key, answering only the app origin', async () => {
    const session = await program.driver.newSession([], testProgram)
    try {
      await session.waitForMountedPage()
      const answer = await session.executeAsync<{ status: string | null; origin: string | null; text: string }>(
        `const done = arguments[arguments.length - 1];
         fetch('paldrix-ipc://localhost/greet', {
           method: 'POST',
           headers: { 'Content-Type': 'application/json', 'Paldrix-Invoke-Key': 'not-the-key-of-this-run', 'Paldrix-Callback': '1', 'Paldrix-Error': '2' },
           body: JSON.stringify({ name: 'Ada' }),
         }).then(async (response) => done({
           status: response.headers.get('Paldrix-Response'),
           origin: response.headers.get('Access-Control-Allow-Origin'),
           text: await response.text(),
         }), (error) => done({ status: null, origin: null, text: String(error) }))`,
      )
      expect(answer).toEqual({ status: 'error', origin: null, text: 'Invalid invoke key' })
    } finally {
      await session.end()
    }
  })

  it('refuses every plug-in command to a page of another origin, even on the loopback host', async () => {
    const server = await serveDist()
    const session = await program.driver.newSession([], testProgram)
    try {
      await session.waitForMountedPage()
      const address = server.url.replace('127.0.0.1', 'localhost')
      await session.execute('location.href = arguments[0]', [address])
      await waitFor('the loopback page', async () => ((await session.url()).startsWith(address) ? true : undefined))
      await session.waitForMountedPage()
      // The bridge is installed there too, but the caller's origin comes from the web view, not the page.
      expect(await invoke(session, 'plugin:window|is_visible', { label: 'main' })).toEqual({
        ok: false,
        value: 'Command plugin:window|is_visible not allowed by ACL',
      })
      expect(await invoke(session, 'plugin:event|listen', { event: 'x', target: { kind: 'Any' }, handler: 1 })).toEqual({
        ok: false,
        value: 'Command plugin:event|listen not allowed by ACL',
      })
    } finally {
      await session.end()
      await server.close()
    }
  })

  it('keeps the invoke key from a page script that patches every prototype, on both transports', async () => {
    const session = await program.driver.newSession([], testProgram)
    try {
      await session.waitForMountedPage()
      const key = (await invoke(session, 'plugin:bridge-test|invoke_key')).value as string
      expect(key).toHaveLength(20)
      await session.execute(prototypeSpy)
      await session.execute('window.__spyRecording = true')

      expect(await invoke(session, 'plugin:window|is_visible', { label: 'main', nested: { list: [1, 2] } })).toEqual({ ok: true, value: true })
      expect(await invoke(session, 'plugin:fs|write_text_file', [104, 105], { headers: { path: '%2Fnowhere', options: '{}' } })).toMatchObject({
        ok: false,
      })
      // A post that the endpoint fails moves every later call to the message relay.
      expect(await invoke(session, 'plugin:bridge-test|blocked')).toEqual({ ok: true, value: 'answered through the message handler' })
      expect(await invoke(session, 'plugin:window|is_visible', { label: 'main' })).toEqual({ ok: true, value: true })

      // Off before the key itself travels into the page as an argument of the check.
      await session.execute('window.__spyRecording = false')
      const seen = await session.execute<{ records: number; withKey: number }>('return window.__spyCount(arguments[0])', [key])
      expect(seen.records).toBeGreaterThan(0)
      expect(seen.withKey).toBe(0)
    } finally {
      await session.end()
    }
  })

  it('refuses a frame inside the page, whatever key it holds: it finds no message handler and runs no command', async () => {
    const session = await program.driver.newSession([], testProgram)
    try {
      await session.waitForMountedPage()
      const key = (await invoke(session, 'plugin:bridge-test|invoke_key')).value as string
      const frameScript = `
        const key = ${JSON.stringify(key)};
        const call = { cmd: 'plugin:window|hide', callback: 1, error: 2, contentType: 'application/json',
                       payload: { label: 'main' }, headers: {}, invokeKey: key, endpointBlocked: true };
        const handlers = window.webkit && window.webkit.messageHandlers;
        const handler = Boolean(handlers && handlers.paldrixIpc);
        if (handler) handlers.paldrixIpc.postMessage(JSON.stringify(call));
        fetch('paldrix-ipc://localhost/' + encodeURIComponent(call.cmd), {
          method: 'POST', body: JSON.stringify(call.payload),
          headers: { 'Content-Type': 'application/json', 'Paldrix-Invoke-Key': key, 'Paldrix-Callback': '1', 'Paldrix-Error': '2' },
        }).then((response) => response.text(), (error) => 'failed: ' + error)
          .then((endpoint) => parent.postMessage({ handler, endpoint }, '*'));`
      await session.execute(
        `window.__frameSaid = [];
         window.addEventListener('message', (event) => window.__frameSaid.push(event.data));
         const frame = document.createElement('iframe');
         frame.src = 'data:text/html,' + encodeURIComponent('<script>' + arguments[0] + '<' + '/script>');
         document.body.appendChild(frame);`,
        [frameScript],
      )
      const said = await waitFor('the frame', async () => (await session.execute<{ handler: boolean; endpoint: string }[]>('return window.__frameSaid'))[0])
      await new Promise((resolve) => setTimeout(resolve, 1000))
      expect(said.handler).toBe(false)
      expect(said.endpoint).toMatch(/^failed: /)
      expect(await invoke(session, 'plugin:window|is_visible', { label: 'main' })).toEqual({ ok: true, value: true })
    } finally {
      await session.end()
    }
  })

  it('hides and shows the window, and tells the page of every size change', async () => {
    const session = await program.driver.newSession([], testProgram)
    try {
      await session.waitForMountedPage()
      expect(await invoke(session, 'plugin:window|is_visible', { label: 'main' })).toEqual({ ok: true, value: true })
      expect(await invoke(session, 'plugin:window|hide', { label: 'main' })).toEqual({ ok: true, value: null })
      expect(await invoke(session, 'plugin:window|is_visible', { label: 'main' })).toEqual({ ok: true, value: false })
      expect(await invoke(session, 'plugin:window|show', { label: 'main' })).toEqual({ ok: true, value: null })
      expect(await invoke(session, 'plugin:window|is_visible', { label: 'main' })).toEqual({ ok: true, value: true })
      expect(await invoke(session, 'plugin:window|is_fullscreen', { label: 'main' })).toEqual({ ok: true, value: false })
      expect(await invoke(session, 'plugin:window|inner_size', { label: 'main' })).toEqual({
        ok: true,
        value: { width: 800, height: 600 },
      })

      await session.execute(
        `window.__resized = [];
         const handler = window.paldrixBridge.registerCallback((event) => window.__resized.push(event), false);
         window.paldrixBridge.invoke('plugin:event|listen', {
           event: 'window:resized', target: { kind: 'Window', label: 'main' }, handler,
         }).then((id) => { window.__listenerId = id })`,
      )
      await waitFor('the listener', async () => ((await session.execute('return window.__listenerId')) ? true : undefined))
      expect(await invoke(session, 'plugin:window|set_size', { label: 'main', value: { Logical: { width: 640, height: 480 } } })).toEqual(
        { ok: true, value: null },
      )
      const event = await waitFor('the resize event', async () => {
        const events = await session.execute<{ event: string; payload: { width: number; height: number } }[]>('return window.__resized')
        return events.find((entry) => entry.payload.width === 640 && entry.payload.height === 480)
      })
      expect(event.event).toBe('window:resized')
      const sizeError = 'invalid args `value` for command `set_size`: expected {Logical|Physical: {width, height}}'
      for (const value of ['640x480', [640, 480], { Logical: 640 }, null]) {
        expect(await invoke(session, 'plugin:window|set_size', { label: 'main', value })).toEqual({ ok: false, value: sizeError })
      }
      expect(await invoke(session, 'plugin:event|listen', { event: 'bad name!', target: { kind: 'Any' }, handler: 1 })).toMatchObject({
        ok: false,
      })
    } finally {
      await session.end()
    }
  })

  it('answers the granted window and web-view queries from the window system', async () => {
    const session = await program.driver.newSession([], testProgram)
    try {
      await session.waitForMountedPage()
      const ask = async (command: string, args: Record<string, unknown> = { label: 'main' }) => {
        const outcome = await invoke(session, command, args)
        expect(outcome, command).toMatchObject({ ok: true })
        return outcome.value
      }
      const screen = {
        name: expect.any(String),
        position: { x: 0, y: 0 },
        size: { width: 1280, height: 1024 },
        workArea: { position: { x: 0, y: 0 }, size: { width: 1280, height: 1024 } },
        scaleFactor: 1,
      }
      // The display has no window manager: no frame around the window, and nothing makes it active.
      expect(await ask('plugin:window|outer_size')).toEqual({ width: 800, height: 600 })
      expect(await ask('plugin:window|outer_position')).toEqual(await ask('plugin:window|inner_position'))
      expect(await ask('plugin:window|is_focused')).toEqual(expect.any(Boolean))
      expect(['light', 'dark']).toContain(await ask('plugin:window|theme'))
      const flags = ['is_minimized', 'is_decorated', 'is_resizable', 'is_maximizable', 'is_minimizable', 'is_closable', 'is_enabled', 'is_always_on_top']
      const states: Record<string, unknown> = {}
      for (const flag of flags) states[flag] = await ask(`plugin:window|${flag}`)
      expect(states).toEqual({
        is_minimized: false,
        is_decorated: true,
        is_resizable: true,
        is_maximizable: true,
        is_minimizable: true,
        is_closable: true,
        is_enabled: true,
        is_always_on_top: false,
      })
      expect(await ask('plugin:window|current_monitor')).toEqual(screen)
      expect(await ask('plugin:window|primary_monitor')).toEqual(screen)
      expect(await ask('plugin:window|available_monitors')).toEqual([screen])
      expect(await ask('plugin:window|monitor_from_point', { label: 'main', x: 1279, y: 1023 })).toEqual(screen)
      expect(await ask('plugin:window|monitor_from_point', { label: 'main', x: 1280, y: 0 })).toBeNull()
      expect(await ask('plugin:window|cursor_position')).toEqual({ x: expect.any(Number), y: expect.any(Number) })
      expect(await ask('plugin:window|get_all_windows', {})).toEqual(['main'])
      expect(await ask('plugin:webview|get_all_webviews', {})).toEqual([{ windowLabel: 'main', label: 'main' }])
      expect(await ask('plugin:webview|webview_size')).toEqual({ width: 800, height: 600 })
      expect(await ask('plugin:webview|webview_position')).toEqual({ x: 0, y: 0 })
    } finally {
      await session.end()
    }
  })

  it('delivers large channel messages byte for byte, in order, then ends the channel', async () => {
    const session = await program.driver.newSession([], testProgram)
    try {
      await session.waitForMountedPage()
      const size = 200_000
      await session.execute(
        `window.__messages = [];
         const channel = window.paldrixBridge.registerCallback((message) => window.__messages.push(message), false);
         window.paldrixBridge.invoke('plugin:bridge-test|channel_message', { channel: '__CHANNEL__:' + channel, size: ${size} })`,
      )
      const summary = await waitFor('the channel messages', async () => {
        const found = await session.execute<{ count: number; ended: boolean }>(
          `return { count: window.__messages.length, ended: window.__messages.some((entry) => entry.end) }`,
        )
        return found.count === 4 && found.ended ? found : undefined
      })
      expect(summary.count).toBe(4)
      const checked = await session.execute<{ indices: number[]; text: boolean; bytes: boolean; small: unknown }>(
        `const byIndex = [...window.__messages].sort((left, right) => left.index - right.index);
         const text = byIndex[0].message;
         let textMatches = typeof text === 'string' && text.length === ${size};
         for (let index = 0; textMatches && index < text.length; index++) {
           if (text.charCodeAt(index) !== 97 + (index % 26)) textMatches = false;
         }
         const bytes = new Uint8Array(byIndex[1].message);
         let bytesMatch = bytes.length === ${size};
         for (let index = 0; bytesMatch && index < bytes.length; index++) {
           if (bytes[index] !== index % 251) bytesMatch = false;
         }
         return { indices: byIndex.map((entry) => entry.index), text: textMatches, bytes: bytesMatch, small: byIndex[2].message, end: byIndex[3] }`,
      )
      expect(checked).toMatchObject({ indices: [0, 1, 2, 3], text: true, bytes: true, small: { small: true } })
    } finally {
      await session.end()
    }
  })

  it('falls back to the script message handler once the endpoint fails, and keeps answering there', async () => {
    const session = await program.driver.newSession([], testProgram)
    try {
      await session.waitForMountedPage()
      expect(await invoke(session, 'plugin:bridge-test|blocked')).toEqual({
        ok: true,
        value: 'answered through the message handler',
      })
      expect(await invoke(session, 'greet', { name: 'Bo' })).toEqual({ ok: true, value: 'Hello, Bo! Native code greets you warmly!' })
      expect(await invoke(session, 'plugin:window|set_title', { title: 'x' })).toEqual({
        ok: false,
        value: 'Command plugin:window|set_title not allowed by ACL',
      })
    } finally {
      await session.end()
    }
  })

  it('opens a link with target "_blank" in the default browser, unchanged, and the page stays', async () => {
    const session = await program.driver.newSession([], testProgram)
    try {
      await session.waitForMountedPage()
      const address = 'https://example.com/guide?a=1&b=%20two#part'
      await session.execute(
        `const link = document.createElement('a');
         link.href = arguments[0]; link.target = '_blank'; link.textContent = 'guide';
         document.body.appendChild(link); link.click();`,
        [address],
      )
      const opened = await waitFor('the test browser', async () => {
        const addresses = await openedAddresses(program.browserRecord)
        return addresses.includes(address) ? addresses : undefined
      })
      expect(opened).toContain(address)
      expect(await session.url()).toBe('paldrix://localhost/#/')
    } finally {
      await session.end()
    }
  })

  it('hands an external navigation to the default browser, logs it, and keeps the page', async () => {
    const session = await program.driver.newSession([], testProgram)
    try {
      await session.waitForMountedPage()
      const address = 'https://example.com/x?y=1#z'
      await session.execute('location.href = arguments[0]', [address])
      await waitFor('the intercept line', async () =>
        program.driver.output().includes(`[Navigation] Intercepting external link: ${address}\n`) ? true : undefined,
      )
      expect(program.driver.output()).toContain(`[Navigation] main attempting to navigate to: ${address}\n`)
      await waitFor('the test browser', async () => ((await openedAddresses(program.browserRecord)).includes(address) ? true : undefined))
      expect(await session.url()).toBe('paldrix://localhost/#/')

      // A request for a new window (a link to a named target, which the link script leaves alone, put above
      // the page's own layers) opens none: the guard hands the address to the browser instead.
      const popup = 'https://example.com/popup'
      await session.execute(
        `const link = document.createElement('a');
         link.id = 'popup-link'; link.href = arguments[0]; link.target = 'elsewhere'; link.textContent = 'popup';
         Object.assign(link.style, {
           position: 'fixed', left: '0', top: '0', width: '60px', height: '40px', zIndex: '2147483647', pointerEvents: 'auto',
         });
         document.documentElement.appendChild(link);`,
        [popup],
      )
      // Clicked with the X pointer: a click from a script is no user gesture, and WebKit blocks the new window.
      const programWindow = await findProgramWindow(program.screen.display)
      await run('xdotool', ['mousemove', '--window', programWindow.id, '20', '20', 'click', '1'], {
        PATH: process.env.PATH,
        DISPLAY: program.screen.display,
      })
      await waitFor('the popup address in the test browser', async () =>
        (await openedAddresses(program.browserRecord)).includes(popup) ? true : undefined,
      )
      expect(await session.url()).toBe('paldrix://localhost/#/')
    } finally {
      await session.end()
    }
  })
})
