// A local stand-in for the model providers: one HTTP server that speaks each family's wire
// format under its own path prefix (see families.mjs), checks requests as the real services do,
// answers CORS preflights, follows scripted replies and records every request it receives.
import { createServer } from 'node:http'
import { FAMILIES } from './families.mjs'

const DEFAULT_TEXT = ['Hello', ' from the', ' emulator.']

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = []
    request.on('data', (chunk) => chunks.push(chunk))
    request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')))
    request.on('error', reject)
  })
}

function parseJson(text) {
  if (text === '') return { value: undefined }
  try {
    return { value: JSON.parse(text) }
  } catch {
    return { error: true }
  }
}

function corsHeaders(request) {
  return {
    'access-control-allow-origin': request.headers.origin ?? '*',
    'access-control-expose-headers': 'retry-after, x-request-id',
    vary: 'Origin',
  }
}

function answerPreflight(request, response) {
  response.writeHead(204, {
    ...corsHeaders(request),
    'access-control-allow-methods': 'GET, POST, OPTIONS',
    // Every header that a client asks for is allowed, as the hosted services do for their APIs.
    'access-control-allow-headers': request.headers['access-control-request-headers'] ?? '',
    'access-control-max-age': '600',
  })
  response.end()
}

function sendJson(request, response, status, body, extraHeaders = {}) {
  response.writeHead(status, { ...corsHeaders(request), 'content-type': 'application/json', ...extraHeaders })
  response.end(JSON.stringify(body))
}

function findRoute(method, url) {
  for (const family of FAMILIES) {
    const route = family.route(method, url.pathname, url.searchParams)
    if (route) return { family, route }
  }
  return undefined
}

/** The key that the request carried, in whichever header or parameter its family takes it. */
function sentKey(request, url) {
  const bearer = /^Bearer (.+)$/.exec(request.headers.authorization ?? '')?.[1]
  return bearer ?? request.headers['x-api-key'] ?? request.headers['x-goog-api-key'] ?? url.searchParams.get('key') ?? ''
}

/** A scripted message with "{apiKey}" replaced by the key sent, as services do that quote a refused key. */
function quoteKey(message, key) {
  return message?.replaceAll('{apiKey}', key)
}

/** Fills a scripted reply's defaults so that the families can read every field plainly. */
function normaliseReply(rule) {
  return {
    pieces: rule.pieces ?? DEFAULT_TEXT,
    reasoning: rule.reasoning ?? [],
    delayMs: rule.delayMs ?? 0,
    finishReason: rule.finishReason,
    usage: rule.usage,
    status: rule.status,
    message: rule.message,
    code: rule.code,
    headers: rule.headers ?? {},
    drop: rule.drop,
    streamError: rule.streamError,
    stall: rule.stall,
    burst: rule.burst ?? false,
    unfinished: rule.unfinished ?? false,
    models: rule.models,
  }
}

/**
 * Starts the emulator on a loopback port (a free one unless `port` is given).
 * `apiKey`, when given, is the only key the services accept; otherwise any non-empty key is.
 */
export async function startProviderEmulator({ port = 0, host = '127.0.0.1', apiKey } = {}) {
  const rules = []
  const requests = []
  const sockets = new Set()

  function takeRule(family, kind) {
    const index = rules.findIndex((rule) => (rule.family ?? family.name) === family.name && (rule.kind ?? 'chat') === kind)
    if (index < 0) return {}
    const rule = rules[index]
    rule.remaining -= 1
    if (rule.remaining <= 0) rules.splice(index, 1)
    return rule
  }

  /** Silence, or only keep-alive comments, for the pause's length; forever (until the client leaves) without one. */
  async function pause(response, family, stall) {
    const until = stall.forMs === undefined ? Infinity : Date.now() + stall.forMs
    const step = stall.keepAliveEveryMs ?? 50
    while (!response.destroyed && Date.now() < until) {
      await sleep(Math.min(step, until - Date.now()))
      if (stall.keepAliveEveryMs && family.keepAlive && !response.destroyed) response.write(family.keepAlive)
    }
  }

  async function streamReply(request, response, family, reply, body, route) {
    response.writeHead(200, {
      ...corsHeaders(request),
      'content-type': family.streamContentType,
      'cache-control': 'no-cache',
      connection: 'keep-alive',
    })
    const frames = [...family.stream(reply, body, route)]
    if (reply.burst) {
      // Every event in one write, as a provider does that has the whole answer ready.
      response.end(frames.map(({ frame }) => frame).join(''))
      return
    }
    let piecesSent = 0
    for (const { frame, piece } of frames) {
      if (piece && reply.delayMs > 0) await sleep(reply.delayMs)
      if (response.destroyed) return
      // Waiting for each write lets a scripted cut happen after the pieces have really left.
      await new Promise((resolve) => response.write(frame, resolve))
      if (piece) piecesSent += 1
      if (reply.streamError && piecesSent >= reply.streamError.afterPieces) {
        response.end(family.streamError(reply.streamError.message))
        return
      }
      if (reply.drop && typeof reply.drop === 'object' && piecesSent >= reply.drop.afterPieces) {
        response.socket?.destroy()
        return
      }
      if (piece && reply.stall && piecesSent === reply.stall.afterPieces) await pause(response, family, reply.stall)
    }
    if (!response.destroyed) response.end()
  }

  async function handle(request, response) {
    const url = new URL(request.url ?? '/', 'http://emulator')
    const text = await readBody(request)
    const parsed = parseJson(text)
    const found = findRoute(request.method ?? 'GET', url)
    requests.push({
      method: request.method,
      path: url.pathname + url.search,
      family: found?.family.name,
      kind: found?.route.kind,
      headers: { ...request.headers },
      body: parsed.error ? text : parsed.value,
    })

    if (request.method === 'OPTIONS') return answerPreflight(request, response)
    if (!found) return sendJson(request, response, 404, { error: { message: `Unknown request URL: ${request.method} ${url.pathname}`, code: 'unknown_url' } })

    const { family, route } = found
    const denied = family.authenticate(request.headers, apiKey, request.headers.origin, route, url.searchParams)
    if (denied) return sendJson(request, response, denied.status, family.errorBody(denied.status, denied.message, denied.code))
    const badHeader = family.checkHeaders?.(request.headers)
    if (badHeader) return sendJson(request, response, 400, family.errorBody(400, badHeader))

    const rule = takeRule(family, route.kind)
    const key = sentKey(request, url)
    const reply = normaliseReply({
      ...rule,
      message: quoteKey(rule.message, key),
      streamError: rule.streamError && { ...rule.streamError, message: quoteKey(rule.streamError.message, key) },
    })
    if (reply.drop === 'immediately') return void request.socket.destroy()
    if (reply.delayMs > 0 && reply.status) await sleep(reply.delayMs)
    if (reply.status) {
      const message = reply.message ?? `Emulated failure with status ${reply.status}`
      return sendJson(request, response, reply.status, family.errorBody(reply.status, message, reply.code), reply.headers)
    }
    if (route.kind === 'models') return sendJson(request, response, 200, family.models(reply.models ?? family.defaultModels))

    if (parsed.error || typeof parsed.value !== 'object' || parsed.value === null) {
      return sendJson(request, response, 400, family.errorBody(400, 'We could not parse the JSON body of your request.'))
    }
    const body = parsed.value
    const invalid = family.validate(body)
    if (invalid) return sendJson(request, response, 400, family.errorBody(400, invalid))
    if (family.isStreamed(body, route)) return streamReply(request, response, family, reply, body, route)
    return sendJson(request, response, 200, family.complete(reply, body, route))
  }

  const server = createServer((request, response) => {
    handle(request, response).catch((error) => {
      console.error('[provider-emulator]', error)
      if (!response.headersSent) sendJson(request, response, 500, { error: { message: String(error) } })
      else response.destroy()
    })
  })
  server.on('connection', (socket) => {
    sockets.add(socket)
    socket.on('close', () => sockets.delete(socket))
  })
  await new Promise((resolve) => server.listen(port, host, resolve))
  const address = server.address()
  const url = `http://${host}:${address.port}`

  return {
    url,
    /** The base URL of each family, as a provider record would hold it. */
    baseUrls: Object.fromEntries(FAMILIES.map((family) => [family.name, url + family.root])),
    requests,
    /** Queues a scripted reply; the first queued reply that matches a request answers it. */
    script(rule) {
      rules.push({ ...rule, remaining: rule.times ?? 1 })
    },
    /** Forgets the queued replies and the recorded requests. */
    reset() {
      rules.length = 0
      requests.length = 0
    },
    close() {
      for (const socket of sockets) socket.destroy()
      return new Promise((resolve) => server.close(() => resolve()))
    },
  }
}
