import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import posthog, { type PostHogConfig } from 'posthog-js'
import { analyticsClientOptions, analyticsSafetyOptions } from './analytics'

// The real client against a loopback stand-in for the vendor: every request it makes is recorded.
const token = 'key_test_analytics_token'
let server: Server
let host: string
const requested: string[] = []

beforeAll(async () => {
  server = createServer((request, response) => {
    requested.push(`${request.method} ${request.url}`)
    response.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' })
    response.end('{}')
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  host = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
})

afterAll(() => new Promise((resolve) => server.close(resolve)))

afterEach(() => {
  vi.restoreAllMocks()
  requested.length = 0
  localStorage.clear()
  document.body.innerHTML = ''
})

let instances = 0

/** Starts a client of its own, as the page starts its one. */
function startClient(options: Partial<PostHogConfig>): void {
  posthog.init(token, { api_host: host, defaults: '2025-05-24', person_profiles: 'always', ...options }, `client${++instances}`)
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 500))
const remoteCode = () => [...document.querySelectorAll('script[src]')].map((script) => script.getAttribute('src'))

describe('the analytics client', () => {
  it('asks for no remote configuration and loads no script, even when a toolbar is asked for', async () => {
    localStorage.setItem('_postHogToolbarParams', JSON.stringify({ token }))
    startClient(analyticsSafetyOptions)
    await settle()
    expect(remoteCode()).toEqual([])
    expect(requested.filter((line) => /\/(flags|decide|static|array)\b/.test(line))).toEqual([])
  })

  it('would load the toolbar from the vendor without those options', async () => {
    // The trigger above is real: the client as it comes fetches the toolbar's code (this test window
    // refuses to run it and says so).
    vi.spyOn(console, 'error').mockImplementation(() => {})
    localStorage.setItem('_postHogToolbarParams', JSON.stringify({ token }))
    startClient({})
    await settle()
    expect(remoteCode().some((source) => source?.includes('/static/toolbar.js'))).toBe(true)
  })

  it('leaves scrolling alone: it listens to no scroll event, whose handler would force a layout in every frame', async () => {
    const listened = vi.spyOn(window, 'addEventListener')
    startClient(analyticsClientOptions)
    await settle()
    expect(listened.mock.calls.map(([type]) => type).filter((type) => type.startsWith('scroll'))).toEqual([])
  })
})
