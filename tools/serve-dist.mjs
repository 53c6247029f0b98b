// Serves the built page from dist/ on loopback, with the same lookup rules as the program's
// asset server: the exact path, then path + ".html", then path + "/index.html", else the entry page.
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import { join, extname, normalize } from 'node:path'
import { fileURLToPath } from 'node:url'

const CONTENT_TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
}

const defaultRoot = fileURLToPath(new URL('../dist', import.meta.url))

async function readAsset(root, key) {
  // normalize() folds "..", and the join stays below root because the key always starts with "/".
  const path = join(root, normalize(key))
  if (!path.startsWith(root)) return undefined
  try {
    return { key, body: await readFile(path) }
  } catch {
    return undefined
  }
}

async function lookup(root, key) {
  const candidates = [key, `${key}.html`, `${key.replace(/\/$/, '')}/index.html`, '/index.html']
  for (const candidate of candidates) {
    if (candidate === '/') continue
    const asset = await readAsset(root, candidate)
    if (asset) return asset
  }
  return undefined
}

/**
 * Starts the server; answers { url, requests, close } where requests lists every path asked for. `headers` are
 * added to every answer (a benchmark sends the cross-origin isolation headers, which give the page fine timers).
 */
export async function startDistServer({ root = defaultRoot, port = 0, host = '127.0.0.1', headers = {} } = {}) {
  const requests = []
  const server = createServer(async (request, response) => {
    const key = decodeURIComponent(new URL(request.url ?? '/', 'http://localhost').pathname)
    requests.push(key)
    const asset = await lookup(root, key)
    if (!asset) {
      response.writeHead(404).end()
      return
    }
    response.writeHead(200, { ...headers, 'Content-Type': CONTENT_TYPES[extname(asset.key)] ?? 'application/octet-stream' })
    response.end(asset.body)
  })
  await new Promise((resolve) => server.listen(port, host, resolve))
  const address = server.address()
  return {
    url: `http://${host}:${address.port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const port = Number(process.env.PALDRIX_PORT ?? 5174)
  const { url } = await startDistServer({ port })
  console.log(`Paldrix is served at ${url}/ (open it in a browser; Ctrl+C stops the server)`)
}
