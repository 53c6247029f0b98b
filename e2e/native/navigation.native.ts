import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startDrivenProgramWithTestBrowser, type BrowsingProgram } from '../../tools/test-support/native/drivenProgram'
import { waitFor } from '../../tools/test-support/native/processes'
import { openedAddresses } from '../../tools/test-support/native/page'

/** A loopback page server that records every request it gets, raw, and answers each with a page. */
async function startRecordingServer(): Promise<{ port: number; requests: string[]; close: () => Promise<void> }> {
  const requests: string[] = []
  const server: Server = createServer((request, response) => {
    requests.push(request.url ?? '')
    response.writeHead(200, { 'Content-Type': 'text/html' })
    response.end('<!doctype html><p id="foreign">a page of another origin</p>')
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  return {
    port: (server.address() as AddressInfo).port,
    requests,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  }
}

const settle = (milliseconds = 2000) => new Promise((resolve) => setTimeout(resolve, milliseconds))

describe('the navigation guard of the real program', () => {
  let program: BrowsingProgram

  beforeAll(async () => {
    program = await startDrivenProgramWithTestBrowser()
  })

  afterAll(() => program?.stop())

  it('judges an address with a bad percent escape by its host, as the web view reads it, and loads nothing of it', async () => {
    const server = await startRecordingServer()
    const session = await program.driver.newSession()
    try {
      await session.waitForMountedPage()
      const address = `http://127.0.0.1:${server.port}/100%zz`
      await session.execute('location.href = arguments[0]', [address])
      await waitFor('the intercept line', async () =>
        program.driver.output().includes(`[Navigation] Intercepting external link: ${address}\n`) ? true : undefined,
      )
      expect(program.driver.output()).toContain(`[Navigation] main attempting to navigate to: ${address}\n`)
      await waitFor('the test browser', async () => ((await openedAddresses(program.browserRecord)).includes(address) ? true : undefined))
      await settle(1000)
      expect(await session.url()).toBe('paldrix://localhost/#/')
      expect(await session.execute('return typeof window.paldrixBridge.invoke')).toBe('function')
      expect(server.requests).toEqual([])
    } finally {
      await session.end()
      await server.close()
    }
  })

  it('keeps frames inside the page to the app origin, blank, srcdoc and inline documents, quietly', async () => {
    const server = await startRecordingServer()
    const session = await program.driver.newSession()
    try {
      await session.waitForMountedPage()
      const loopbackFrame = `http://localhost:${server.port}/in-a-frame`
      const externalFrame = 'https://example.com/in-a-frame'
      const lostChild = 'https://example.com/from-an-inline-frame'
      const outputBefore = program.driver.output().length
      await session.execute(
        `const [loopbackFrame, externalFrame, lostChild] = arguments;
         window.__inlineFrameSaid = [];
         window.addEventListener('message', (event) => window.__inlineFrameSaid.push(event.data));
         const frame = (id, attributes) => {
           const element = document.createElement('iframe');
           element.id = id;
           Object.assign(element, attributes);
           document.body.appendChild(element);
         };
         frame('loopback', { src: loopbackFrame });
         frame('external', { src: externalFrame });
         frame('own', { src: 'paldrix://localhost/favicon.svg' });
         frame('blank', { src: 'about:blank' });
         frame('srcdoc', { srcdoc: '<p id="inside">written in place</p>' });
         frame('inline', { src: 'data:text/html,' + encodeURIComponent(
           '<script>parent.postMessage("inline frame ran", "*"); location.href = ' + JSON.stringify(lostChild) + ';</script>') });`,
        [loopbackFrame, externalFrame, lostChild],
      )
      await waitFor('the inline frame', async () =>
        (await session.execute<string[]>('return window.__inlineFrameSaid')).length > 0 ? true : undefined,
      )
      await settle()

      const frames = await session.execute<Record<string, string | null>>(
        `const read = (id) => { try { return document.getElementById(id).contentDocument?.documentElement?.textContent ?? null } catch { return 'unreadable' } };
         return { own: document.getElementById('own').contentDocument?.documentElement?.localName ?? null,
                  srcdoc: read('srcdoc'), blank: document.getElementById('blank').contentWindow.location.href }`,
      )
      expect(frames).toEqual({ own: 'svg', srcdoc: 'written in place', blank: 'about:blank' })
      expect(await session.execute('return window.__inlineFrameSaid')).toEqual(['inline frame ran'])

      // Refused without a word: no line, no browser, and the loopback server was never asked.
      expect(program.driver.output().slice(outputBefore)).not.toContain('[Navigation]')
      const opened = await openedAddresses(program.browserRecord)
      expect(opened).not.toContain(externalFrame)
      expect(opened).not.toContain(lostChild)
      expect(server.requests).toEqual([])
      expect(await session.url()).toBe('paldrix://localhost/#/')
    } finally {
      await session.end()
      await server.close()
    }
  })

  it('still loads a loopback page in the main frame', async () => {
    const server = await startRecordingServer()
    const session = await program.driver.newSession()
    try {
      await session.waitForMountedPage()
      const loopback = `http://localhost:${server.port}/main`
      await session.execute('location.href = arguments[0]', [loopback])
      await waitFor('the loopback page', async () => ((await session.url()) === loopback ? true : undefined))
      // The program's log reaches the test through a pipe, possibly after the page has loaded.
      const allowed = `[Navigation] Allowing localhost navigation: ${loopback}\n`
      await waitFor('the navigation log line', async () => (program.driver.output().includes(allowed) ? true : undefined))
      expect(server.requests).toEqual(['/main'])
    } finally {
      await session.end()
      await server.close()
    }
  })
})
