import { readFile, readdir } from 'node:fs/promises'
import { gunzipSync } from 'node:zlib'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchBrowser, type TestBrowser } from '../tools/test-support/browser'
import { serveDist, type DistServer } from './support/server'

// The built page in Chromium, with every request that leaves the loopback host answered here and recorded:
// what the analytics client asks of its vendor, and what it sends.

interface Recorded {
  url: string
  body: Buffer | null
}

let server: DistServer
let browser: TestBrowser
const remote: Recorded[] = []

/** The project token as the build wrote it into the main chunk. */
async function builtToken(): Promise<string> {
  const folder = new URL('../dist/assets/', import.meta.url)
  const chunk = (await readdir(folder)).find((name) => /^index-.*\.js$/.test(name))
  const token = /"(key_[A-Za-z0-9]{20,})"/.exec(await readFile(new URL(chunk ?? '', folder), 'utf8'))?.[1]
  if (!token) throw new Error('no analytics token in the built page')
  return token
}

/** An event batch as text, whichever of the client's encodings it came in. */
function decoded(body: Buffer | null): string {
  if (!body) return ''
  const text = body.toString('utf8')
  const attempts = [
    () => gunzipSync(body).toString('utf8'),
    () => decodeURIComponent(text.replace(/^data=/, '')),
    () => Buffer.from(decodeURIComponent(text.replace(/^data=/, '')), 'base64').toString('utf8'),
  ]
  let all = text
  for (const attempt of attempts) {
    try {
      all += '\n' + attempt()
    } catch {
      // Not in this encoding.
    }
  }
  return all
}

beforeAll(async () => {
  server = await serveDist()
  browser = await launchBrowser()
  await browser.context.route(
    (url) => url.hostname !== '127.0.0.1' && url.hostname !== 'localhost',
    async (route) => {
      remote.push({ url: route.request().url(), body: route.request().postDataBuffer() })
      await route.fulfill({ status: 200, contentType: 'application/json', headers: { 'Access-Control-Allow-Origin': '*' }, body: '{}' })
    },
  )
})

afterAll(async () => {
  await browser?.close()
  await server?.close()
})

describe('the analytics client in the page', () => {
  it('loads no code from elsewhere and sends events without the text of what the user clicks or types', async () => {
    const token = await builtToken()
    const page = await browser.context.newPage()
    // The client drops the events of a driven, headless browser as a robot's; the web view is neither.
    await page.addInitScript(() => {
      const userAgent = navigator.userAgent.replace('HeadlessChrome', 'Chrome')
      Object.defineProperty(Navigator.prototype, 'userAgent', { get: () => userAgent })
      Object.defineProperty(Navigator.prototype, 'webdriver', { get: () => false })
    })
    // What would make the client fetch its toolbar's code into the page.
    await page.addInitScript((value) => localStorage.setItem('_postHogToolbarParams', JSON.stringify({ token: value })), token)
    await page.goto(`${server.url}/`)
    await page.waitForSelector('#app > *')
    // The first start asks for a model; later.
    await page.getByRole('button', { name: '稍后配置' }).click()
    await page.evaluate(() => {
      const bubble = document.createElement('button')
      bubble.id = 'bubble'
      bubble.title = 'secret title'
      bubble.textContent = 'my secret message'
      const input = document.createElement('textarea')
      input.id = 'draft'
      input.placeholder = 'secret placeholder'
      const box = document.createElement('div')
      Object.assign(box.style, { position: 'fixed', left: '0', top: '0', zIndex: '2147483647', background: '#fff' })
      box.append(bubble, input)
      document.body.append(box)
    })
    await page.click('#bubble')
    await page.fill('#draft', 'my secret draft')
    await page.locator('#draft').blur()

    await expect
      .poll(() => remote.map((request) => decoded(request.body)).join('\n'), { timeout: 15_000, interval: 500 })
      .toContain('$autocapture')
    const sent = remote.map((request) => decoded(request.body)).join('\n')
    for (const secret of ['my secret message', 'my secret draft', 'secret title', 'secret placeholder']) {
      expect(sent).not.toContain(secret)
    }
    // Only events went out: no remote configuration, no script, no recording.
    expect(remote.map((request) => new URL(request.url).pathname).filter((path) => !/^\/(i\/v0\/)?e\/?$/.test(path))).toEqual([])
    expect(await page.evaluate(() => [...document.scripts].map((script) => script.src).filter((source) => !source.startsWith(location.origin)))).toEqual([])
    await page.close()
  })
})
