// Test support: loads the page scripts into a fresh happy-dom window the way the native side installs them,
// and plays the native side's command endpoint on a real loopback HTTP server.
import { readFileSync } from 'node:fs'
import { createServer, type IncomingHttpHeaders, type Server, type ServerResponse } from 'node:http'
import type { AddressInfo } from 'node:net'
import { Window } from 'happy-dom'

const folder = new URL('./', import.meta.url)
const PAGE_ORIGIN = 'http://localhost:1420'

export const installOrder = readFileSync(new URL('install-order.txt', folder), 'utf8').split('\n').filter(Boolean)

export interface PerRunValues {
  invokeKey: string
  endpointBase: string
  windowLabel: string
  webviewLabel: string
}

/** The native side's substitution: every placeholder becomes a JSON string literal. */
export function fillPlaceholders(script: string, values: PerRunValues): string {
  return script
    .replaceAll('__PALDRIX_INVOKE_KEY__', JSON.stringify(values.invokeKey))
    .replaceAll('__PALDRIX_ENDPOINT_BASE__', JSON.stringify(values.endpointBase))
    .replaceAll('__PALDRIX_WINDOW_LABEL__', JSON.stringify(values.windowLabel))
    .replaceAll('__PALDRIX_WEBVIEW_LABEL__', JSON.stringify(values.webviewLabel))
}

/**
 * A fresh window with the page scripts installed. With `relay`, the message relay runs too (in the same
 * world here; the web view gives it one of its own) and its script message handler hands each posted text
 * to `relay`.
 */
export function openPage(
  values: Partial<PerRunValues> & Pick<PerRunValues, 'endpointBase'>,
  relay?: (text: string) => void,
): Window {
  const page = new Window({ url: `${PAGE_ORIGIN}/` })
  const filled = { invokeKey: 'rC{bI1j%E<8z:kW(7wq^', windowLabel: 'main', webviewLabel: 'main', ...values }
  for (const name of installOrder) page.eval(fillPlaceholders(readFileSync(new URL(name, folder), 'utf8'), filled))
  if (relay) {
    Object.assign(page, { webkit: { messageHandlers: { paldrixIpc: { postMessage: relay } } } })
    page.eval(fillPlaceholders(readFileSync(new URL('message-relay.js', folder), 'utf8'), filled))
  }
  return page
}

export interface RecordedRequest {
  method: string
  command: string
  headers: IncomingHttpHeaders
  body: Buffer
}

export type Respond = (request: RecordedRequest, response: ServerResponse) => void

/** Answers like the native side: status header "ok" and a JSON null unless the test says otherwise. */
export const answerNull: Respond = (_request, response) => answer(response, 'ok', 'application/json', 'null')

export function answer(response: ServerResponse, status: string, contentType: string, body: string | Buffer): void {
  response.writeHead(200, { 'Content-Type': contentType, 'Paldrix-Response': status })
  response.end(body)
}

/** The native side's command endpoint; it admits cross-origin calls from the page's origin only. */
export class CommandEndpoint {
  readonly requests: RecordedRequest[] = []
  readonly #corsHeaders: Record<string, string>
  respond: Respond = answerNull
  #server: Server | undefined
  #waiters: Array<() => void> = []

  constructor(pageOrigin = PAGE_ORIGIN) {
    this.#corsHeaders = { 'Access-Control-Allow-Origin': pageOrigin, 'Access-Control-Expose-Headers': 'Paldrix-Response' }
  }

  async start(): Promise<string> {
    this.#server = createServer((request, response) => {
      if (request.method === 'OPTIONS') {
        response.writeHead(204, {
          ...this.#corsHeaders,
          'Access-Control-Allow-Methods': 'POST',
          'Access-Control-Allow-Headers': request.headers['access-control-request-headers'] ?? '',
        })
        response.end()
        return
      }
      const chunks: Buffer[] = []
      request.on('data', (chunk: Buffer) => chunks.push(chunk))
      request.on('end', () => {
        const recorded = {
          method: request.method ?? '',
          command: decodeURIComponent((request.url ?? '/').slice(1)),
          headers: request.headers,
          body: Buffer.concat(chunks),
        }
        this.requests.push(recorded)
        for (const [name, value] of Object.entries(this.#corsHeaders)) response.setHeader(name, value)
        this.respond(recorded, response)
        for (const wake of this.#waiters.splice(0)) wake()
      })
    })
    await new Promise<void>((resolve) => this.#server?.listen(0, '127.0.0.1', resolve))
    return `http://127.0.0.1:${(this.#server.address() as AddressInfo).port}/`
  }

  /** Resolves once the endpoint has received at least this many commands. */
  async received(count: number): Promise<RecordedRequest[]> {
    while (this.requests.length < count) await new Promise<void>((wake) => this.#waiters.push(wake))
    return this.requests
  }

  async stop(): Promise<void> {
    await new Promise((resolve) => this.#server?.close(resolve))
  }
}

/** An address on which nothing listens, so that every post to it fails. */
export async function unreachableEndpoint(): Promise<string> {
  const server = createServer()
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address() as AddressInfo
  await new Promise((resolve) => server.close(resolve))
  return `http://127.0.0.1:${port}/`
}
