// A small HTTP or HTTPS server for the native tests, bound to the loopback address only.
//
//   node test-server.mjs --root DIR [--cert FILE --key FILE] [--log-requests yes]
//
// It prints one line {"port": N} once it listens (and, with --log-requests, one line {"request": PATH} per
// request it receives), then serves:
//   /files/NAME          the file DIR/NAME with its length, written in 16 KiB pieces
//   /paced/NAME          the same, one piece every 100 ms
//   /chunked/NAME        the same file without a length (chunked transfer)
//   /truncated/NAME      announces the whole length, sends half the file and drops the connection
//   /status/CODE[/...]   an empty answer with that status
//   /redirect?to=URL     a 302 redirect to URL
//   /echo                the request itself as JSON: method, url, headers, body
//   /slow                a text answer that trickles one piece every 100 ms for a minute
//   /stream              an answer without a length that keeps coming, 64 KiB every 5 ms, for a minute
// It exits when its standard input closes, so a test that dies cannot leave it behind.
import { createReadStream, readFileSync, statSync } from 'node:fs'
import http from 'node:http'
import https from 'node:https'
import path from 'node:path'

const options = {}
for (let index = 2; index < process.argv.length; index += 2) {
  options[process.argv[index].replace(/^--/, '')] = process.argv[index + 1]
}
const root = path.resolve(options.root ?? '.')

function fileOf(name) {
  const file = path.resolve(root, decodeURIComponent(name))
  if (!file.startsWith(root + path.sep)) return null
  try {
    return statSync(file).isFile() ? file : null
  } catch {
    return null
  }
}

/** Writes the file in 16 KiB pieces, each 100 ms after the one before. */
function sendPaced(file, response) {
  const stream = createReadStream(file, { highWaterMark: 16 * 1024 })
  stream.on('data', (piece) => {
    response.write(piece)
    stream.pause()
    setTimeout(() => stream.resume(), 100)
  })
  stream.on('end', () => response.end())
  response.on('close', () => stream.destroy())
}

/** Writes the piece every so many milliseconds for a minute, then ends the answer; stops when the client goes. */
function keepWriting(response, piece, everyMs) {
  const timer = setInterval(() => response.write(piece), everyMs)
  const stop = setTimeout(() => {
    clearInterval(timer)
    response.end()
  }, 60_000)
  response.on('close', () => {
    clearInterval(timer)
    clearTimeout(stop)
  })
}

function handle(request, response) {
  const url = new URL(request.url, 'http://127.0.0.1')
  const [, route, ...rest] = url.pathname.split('/')
  const name = rest.join('/')
  if (options['log-requests']) process.stdout.write(JSON.stringify({ request: url.pathname }) + '\n')

  if (route === 'paced') {
    const file = fileOf(name)
    if (!file) {
      response.writeHead(404).end()
      return
    }
    response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': statSync(file).size })
    sendPaced(file, response)
    return
  }
  if (route === 'files' || route === 'chunked' || route === 'truncated') {
    const file = fileOf(name)
    if (!file) {
      response.writeHead(404).end()
      return
    }
    const size = statSync(file).size
    if (route === 'chunked') {
      response.writeHead(200, { 'Content-Type': 'application/octet-stream' })
    } else {
      response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': size })
    }
    const end = route === 'truncated' ? Math.floor(size / 2) - 1 : size - 1
    const stream = createReadStream(file, { highWaterMark: 16 * 1024, start: 0, end: Math.max(end, 0) })
    stream.on('data', (piece) => response.write(piece))
    stream.on('end', () => (route === 'truncated' ? response.socket.destroy() : response.end()))
    return
  }
  if (route === 'status') {
    response.writeHead(Number(rest[0])).end()
    return
  }
  if (route === 'redirect') {
    response.writeHead(302, { Location: url.searchParams.get('to') }).end()
    return
  }
  if (route === 'echo') {
    const pieces = []
    request.on('data', (piece) => pieces.push(piece))
    request.on('end', () => {
      const body = Buffer.concat(pieces).toString('utf8')
      response.writeHead(200, { 'Content-Type': 'application/json', 'X-Echo': 'yes' })
      response.end(JSON.stringify({ method: request.method, url: request.url, headers: request.headers, body }))
    })
    return
  }
  if (route === 'stream') {
    response.writeHead(200, { 'Content-Type': 'application/octet-stream' })
    keepWriting(response, Buffer.alloc(64 * 1024, 0x2e), 5)
    return
  }
  if (route === 'slow') {
    response.writeHead(200, { 'Content-Type': 'text/plain' })
    keepWriting(response, '.', 100)
    return
  }
  response.writeHead(404).end()
}

const server = options.cert
  ? https.createServer({ cert: readFileSync(options.cert), key: readFileSync(options.key) }, handle)
  : http.createServer(handle)
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n')
})
process.stdin.on('end', () => process.exit(0))
process.stdin.resume()
