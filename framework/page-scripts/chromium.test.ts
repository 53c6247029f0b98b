// The page scripts in a real browser: Debian's Chromium loads a page from one loopback origin with the
// scripts installed at document start, and posts its commands to an endpoint on another origin, as the
// web view posts from the app scheme to the command scheme.
import { readFileSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../../tools/test-support/browser'
import type { PageBridge } from '../../web/bridge/pageBridge'
import { CommandEndpoint, answer, fillPlaceholders, installOrder } from './testing'

const PAGE = `<!doctype html><html><head><script>
  window.seenAtParse = typeof window.paldrix === 'object' && 'updater' in window.paldrix
</script></head><body>
  <header id="bar" data-paldrix-drag-region style="height:40px">title</header>
  <a id="guide" href="https://guide.example/setup" target="_blank">guide</a>
</body></html>`

let pageServer: Server
let pageOrigin: string
let endpoint: CommandEndpoint
let browser: TestBrowser
let page: Page

beforeAll(async () => {
  pageServer = createServer((_request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' })
    response.end(PAGE)
  })
  await new Promise<void>((resolve) => pageServer.listen(0, '127.0.0.1', resolve))
  pageOrigin = `http://localhost:${(pageServer.address() as AddressInfo).port}`
  endpoint = new CommandEndpoint(pageOrigin)
  const endpointBase = await endpoint.start()
  browser = await launchBrowser()
  const values = { invokeKey: 'x5Fq/)Ck{.7Z=3mP!a&w', endpointBase, windowLabel: 'main', webviewLabel: 'main' }
  for (const name of installOrder) {
    await browser.context.addInitScript({ content: fillPlaceholders(readFileSync(new URL(name, import.meta.url), 'utf8'), values) })
  }
})

afterAll(async () => {
  await browser?.close()
  await endpoint?.stop()
  await new Promise((resolve) => pageServer?.close(resolve))
})

beforeEach(async () => {
  endpoint.requests.length = 0
  endpoint.respond = (request, response) =>
    request.command === 'plugin:window|set_title'
      ? answer(response, 'error', 'text/plain', 'Command plugin:window|set_title not allowed by ACL')
      : answer(response, 'ok', 'application/json', JSON.stringify({ echoed: request.command }))
  page = await browser.context.newPage()
  await page.goto(`${pageOrigin}/`)
})

afterEach(async () => {
  await page.close()
})

describe('page scripts in Chromium', () => {
  it('install the global API object before the page runs, and carry calls across origins', async () => {
    expect(await page.evaluate(() => (window as unknown as { seenAtParse: boolean }).seenAtParse)).toBe(true)
    const outcome = await page.evaluate(async () => {
      const bridge = (window as unknown as { paldrixBridge: PageBridge }).paldrixBridge
      const granted = await bridge.invoke('plugin:window|is_visible', { label: 'main' })
      const refused = await bridge.invoke('plugin:window|set_title', {}).catch((error: unknown) => `rejected: ${String(error)}`)
      return { granted, refused }
    })
    expect(outcome).toEqual({
      granted: { echoed: 'plugin:window|is_visible' },
      refused: 'rejected: Command plugin:window|set_title not allowed by ACL',
    })
    expect(endpoint.requests[0].headers['paldrix-invoke-key']).toBe('x5Fq/)Ck{.7Z=3mP!a&w')
  })

  it('opens a new-window link through the shell and stays on the page', async () => {
    const popups: unknown[] = []
    page.on('popup', (popup) => popups.push(popup))
    await page.click('#guide')
    const [request] = await endpoint.received(1)
    expect([request.command, JSON.parse(request.body.toString())]).toEqual(['plugin:shell|open', { path: 'https://guide.example/setup' }])
    expect(page.url()).toBe(`${pageOrigin}/`)
    expect(popups).toEqual([])
  })

  it('keeps the invoke key from a page script that patches every prototype the transport could touch', async () => {
    await page.evaluate(readFileSync(new URL('../../e2e/support/prototype-spy.js', import.meta.url), 'utf8'))
    const outcome = await page.evaluate(async () => {
      Object.assign(window, { __spyRecording: true })
      const bridge = (window as unknown as { paldrixBridge: PageBridge }).paldrixBridge
      await bridge.invoke('plugin:window|show', { label: 'main', nested: { list: [1, 2] } })
      await bridge.invoke('plugin:fs|write_text_file', new TextEncoder().encode('text'), { headers: { path: '%2Ftmp%2Fa', options: '{}' } })
      await bridge.invoke('plugin:window|is_visible', new Map([['label', 'main']]))
      // The spy sees what a page's own request carries: it would see the key if the bridge let it pass.
      await fetch(document.location.href, { headers: new Headers({ 'X-Visible': 'seen-by-the-spy' }) })
      return (window as unknown as { __spySeen: string[] }).__spySeen.join('\n')
    })
    expect(outcome).toContain('seen-by-the-spy')
    expect(outcome).not.toContain('x5Fq/)Ck{.7Z=3mP!a&w')
    expect(endpoint.requests.map((request) => request.headers['paldrix-invoke-key'])).toEqual(Array(3).fill('x5Fq/)Ck{.7Z=3mP!a&w'))
  })

  it('drags on a press and toggles the maximised state on a double click', async () => {
    await page.dblclick('#bar')
    const requests = await endpoint.received(2)
    expect(requests.map(({ command }) => command)).toEqual(['plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize'])
  })
})
