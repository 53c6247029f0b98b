import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Window } from 'happy-dom'
import { CommandEndpoint, answer, openPage, unreachableEndpoint } from './testing'

interface PageBridge {
  invoke(command: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>
  registerCallback(callback: (value: unknown) => void, once: boolean): number
  metadata: unknown
  __deliver(id: number, value: unknown): boolean
  __fetchChannelMessage(channelId: number, index: number, messageId: number): void
}

const bridgeOf = (page: Window): PageBridge => (page as unknown as { paldrixBridge: PageBridge }).paldrixBridge

let endpoint: CommandEndpoint
let page: Window

beforeEach(async () => {
  endpoint = new CommandEndpoint()
  page = openPage({ endpointBase: await endpoint.start(), invokeKey: 'rC{bI1j%E<8z:kW(7wq^' })
})

afterEach(async () => {
  await page.happyDOM.close()
  await endpoint.stop()
  vi.restoreAllMocks()
})

describe('page bridge object', () => {
  it('posts a JSON command with its callback ids and invoke key, and resolves with the JSON answer', async () => {
    endpoint.respond = (_request, response) => answer(response, 'ok', 'application/json', 'true')
    const bridge = bridgeOf(page)
    await expect(bridge.invoke('plugin:window|is_visible', { label: 'main' })).resolves.toBe(true)

    const [request] = endpoint.requests
    expect(request.method).toBe('POST')
    expect(request.command).toBe('plugin:window|is_visible')
    expect(request.headers['content-type']).toBe('application/json')
    expect(request.headers['paldrix-invoke-key']).toBe('rC{bI1j%E<8z:kW(7wq^')
    expect(JSON.parse(request.body.toString())).toEqual({ label: 'main' })
    // Both one-shot callbacks are gone once the call has answered.
    for (const header of ['paldrix-callback', 'paldrix-error']) {
      const id = Number(request.headers[header])
      expect(Number.isInteger(id) && id >= 0 && id < 2 ** 32).toBe(true)
      expect(bridge.__deliver(id, null)).toBe(false)
    }
  })

  it('rejects with the native refusal text and reads answers by their content type', async () => {
    endpoint.respond = (request, response) => {
      if (request.command === 'plugin:window|set_title') {
        answer(response, 'error', 'text/plain', 'Command plugin:window|set_title not allowed by ACL')
      } else {
        answer(response, 'ok', 'application/octet-stream', Buffer.from([1, 2, 255]))
      }
    }
    const bridge = bridgeOf(page)
    await expect(bridge.invoke('plugin:window|set_title', { title: 'x' })).rejects.toBe(
      'Command plugin:window|set_title not allowed by ACL',
    )
    const bytes = (await bridge.invoke('plugin:fs|read', {})) as ArrayBuffer
    expect([...new Uint8Array(bytes)]).toEqual([1, 2, 255])
  })

  it('sends raw bytes with the caller headers, and serialises maps, byte arrays and channels', async () => {
    const bridge = bridgeOf(page)
    const utf8 = new TextEncoder().encode('导出 ✓')
    await bridge.invoke('plugin:fs|write_text_file', utf8, { headers: { path: encodeURIComponent('/tmp/a b.md'), options: '{}' } })
    const channel = { [Symbol.for('paldrix.bridge.serialise')]: () => '__CHANNEL__:77' }
    await bridge.invoke('plugin:test|shapes', { map: new Map([['a', 1]]), bytes: new Uint8Array([5, 6]), handler: channel })
    await bridge.invoke('plugin:process|restart')

    const [write, shapes, restart] = endpoint.requests
    expect(write.headers['content-type']).toBe('application/octet-stream')
    expect(write.headers.path).toBe('%2Ftmp%2Fa%20b.md')
    expect(write.headers.options).toBe('{}')
    expect(write.body.toString('utf8')).toBe('导出 ✓')
    expect(JSON.parse(shapes.body.toString())).toEqual({ map: { a: 1 }, bytes: [5, 6], handler: '__CHANNEL__:77' })
    expect(restart.body.toString()).toBe('{}')
  })

  it('keeps the invoke key away from a fetch that the page wraps later', async () => {
    const seen: unknown[] = []
    const original = page.fetch.bind(page)
    page.fetch = ((input: unknown, init?: unknown) => {
      seen.push(init)
      return original(input as string, init as object)
    }) as typeof page.fetch
    await bridgeOf(page).invoke('plugin:window|show', { label: 'main' })
    expect(endpoint.requests).toHaveLength(1)
    expect(seen).toEqual([])
  })

  it('exposes the labels it was given, whatever characters they hold', async () => {
    await page.happyDOM.close()
    page = openPage({ endpointBase: 'http://127.0.0.1:9/', windowLabel: 'ma"in\\', webviewLabel: 'view </script>' })
    expect(bridgeOf(page).metadata).toEqual({
      currentWindow: { label: 'ma"in\\' },
      currentWebview: { windowLabel: 'ma"in\\', label: 'view </script>' },
    })
  })

  it('collects a large channel message with the fetch command and hands it to the channel', async () => {
    endpoint.respond = (_request, response) => answer(response, 'ok', 'application/json', '{"chunk":"big"}')
    const bridge = bridgeOf(page)
    const received: unknown[] = []
    const channelId = bridge.registerCallback((frame) => received.push(frame), false)
    bridge.__fetchChannelMessage(channelId, 4, 1234)

    const [request] = await endpoint.received(1)
    expect(request.command).toBe('plugin:__CHANNEL__|fetch')
    expect(request.headers['paldrix-channel-id']).toBe('1234')
    await vi.waitFor(() => expect(received).toEqual([{ index: 4, message: { chunk: 'big' } }]))
  })
})

describe('fallback transport', () => {
  it('warns once and then sends every message through the relay, which adds the key and the origin', async () => {
    await page.happyDOM.close()
    const posted: string[] = []
    page = openPage({ endpointBase: await unreachableEndpoint(), invokeKey: 'key-of-this-run......' }, (text) => posted.push(text))
    const warn = vi.spyOn(page.console, 'warn').mockImplementation(() => {})
    const bridge = bridgeOf(page)

    const first = bridge.invoke('plugin:window|hide', { label: 'main' })
    await vi.waitFor(() => expect(posted).toHaveLength(1))
    const relayed = JSON.parse(posted[0])
    expect(relayed).toMatchObject({ origin: 'http://localhost:1420', invokeKey: 'key-of-this-run......' })
    const message = JSON.parse(relayed.message)
    expect(message).toEqual({
      cmd: 'plugin:window|hide',
      callback: expect.any(Number),
      error: expect.any(Number),
      payload: { label: 'main' },
      contentType: 'application/json',
      headers: {},
      endpointBlocked: true,
    })
    bridge.__deliver(message.callback, 'done')
    await expect(first).resolves.toBe('done')

    const second = bridge.invoke('plugin:fs|write_text_file', new Uint8Array([104, 105]), { headers: { path: 'p' } })
    await vi.waitFor(() => expect(posted).toHaveLength(2))
    const bytesMessage = JSON.parse(JSON.parse(posted[1]).message)
    expect(bytesMessage).toMatchObject({ contentType: 'application/octet-stream', payload: [104, 105], headers: { path: 'p' } })
    bridge.__deliver(bytesMessage.error, 'refused')
    await expect(second).rejects.toBe('refused')
    expect(warn).toHaveBeenCalledTimes(1)
  })

  it('rejects at once when no relay takes the message', async () => {
    await page.happyDOM.close()
    page = openPage({ endpointBase: await unreachableEndpoint() })
    vi.spyOn(page.console, 'warn').mockImplementation(() => {})
    await expect(bridgeOf(page).invoke('plugin:window|hide', { label: 'main' })).rejects.toBe(
      'The command bridge is not reachable from this page',
    )
  })
})
