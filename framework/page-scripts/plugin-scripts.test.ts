import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { Window } from 'happy-dom'
import { CommandEndpoint, answer, openPage } from './testing'

let endpoint: CommandEndpoint
let page: Window

beforeEach(async () => {
  endpoint = new CommandEndpoint()
  page = openPage({ endpointBase: await endpoint.start() })
})

afterEach(async () => {
  await page.happyDOM.close()
  await endpoint.stop()
})

/** Lets every command the page has sent reach the endpoint and be answered. */
async function settle(): Promise<void> {
  await page.happyDOM.waitUntilComplete()
  await new Promise((resolve) => setTimeout(resolve, 50))
}

/** The two functions that the dialog script replaces, as the page sees them afterwards. */
interface ReplacedDialogs {
  alert(message?: unknown): void
  confirm(message?: unknown): Promise<boolean>
}
const dialogs = (): ReplacedDialogs => page as unknown as ReplacedDialogs

const sent = () => endpoint.requests.map(({ command, body }) => [command, JSON.parse(body.toString() || 'null')])

describe('link script', () => {
  const cases: Array<[string, string, boolean]> = [
    ['https in a new window', '<a href="https://example.com/a" target="_blank"><span id="hit">x</span></a>', true],
    ['mail address in a new window', '<a href="mailto:me@example.com" target="_blank" id="hit">m</a>', true],
    ['telephone in a new window', '<a href="tel:+123" target="_blank" id="hit">t</a>', true],
    ['relative address in a new window', '<a href="/guide" target="_blank" id="hit">g</a>', true],
    ['same window', '<a href="https://example.com/a" id="hit">x</a>', false],
    ['other target', '<a href="https://example.com/a" target="frame" id="hit">x</a>', false],
    ['other scheme', '<a href="ftp://example.com/a" target="_blank" id="hit">x</a>', false],
    ['no address', '<a target="_blank" id="hit">x</a>', false],
    ['outside any link', '<p id="hit">x</p>', false],
  ]

  it.each(cases)('%s', async (_name, markup, intercepted) => {
    page.document.body.innerHTML = markup
    const target = page.document.getElementById('hit')
    const click = new page.MouseEvent('click', { bubbles: true, cancelable: true })
    target?.dispatchEvent(click)
    await settle()
    expect(click.defaultPrevented).toBe(intercepted)
    const anchor = target?.closest('a') as unknown as { href: string } | null
    expect(sent()).toEqual(intercepted ? [['plugin:shell|open', { path: anchor?.href }]] : [])
  })
})

it('link script: only the innermost of nested links counts', async () => {
  // The HTML parser refuses nested links, so this nesting is built by hand.
  const outer = page.document.createElement('a')
  outer.href = 'https://outer.example/'
  outer.target = '_blank'
  const inner = page.document.createElement('a')
  inner.href = 'https://inner.example/'
  outer.appendChild(inner)
  page.document.body.appendChild(outer)
  const click = new page.MouseEvent('click', { bubbles: true, cancelable: true })
  inner.dispatchEvent(click)
  await settle()
  expect(click.defaultPrevented).toBe(false)
  expect(endpoint.requests).toEqual([])
})

describe('dialog script', () => {
  it('turns alert into a message and confirm into a promise of the answer', async () => {
    endpoint.respond = (request, response) =>
      answer(response, 'ok', 'application/json', request.command === 'plugin:dialog|confirm' ? 'false' : 'null')
    expect(dialogs().alert(42)).toBeUndefined()
    const decision = dialogs().confirm('Delete?')
    expect(decision).toBeInstanceOf(page.Promise)
    await expect(decision).resolves.toBe(false)
    await settle()
    expect(sent()).toEqual([
      ['plugin:dialog|message', { message: '42' }],
      ['plugin:dialog|confirm', { message: 'Delete?' }],
    ])
  })

  it('fails without a message and sends nothing', async () => {
    let thrown: unknown
    try {
      dialogs().alert()
    } catch (error) {
      thrown = error
    }
    expect((thrown as Error).name).toBe('TypeError')
    await expect(dialogs().confirm()).rejects.toThrow()
    await settle()
    expect(endpoint.requests).toEqual([])
  })
})

describe('drag-region handler', () => {
  const cases: Array<[string, string, number, number, string | null]> = [
    ['single press', '', 0, 1, 'plugin:window|start_dragging'],
    ['double click', 'true', 0, 2, 'plugin:window|internal_toggle_maximize'],
    ['triple click', '', 0, 3, null],
    ['other button', '', 2, 1, null],
    ['attribute false', 'false', 0, 1, null],
  ]

  it.each(cases)('%s', async (_name, value, button, detail, command) => {
    page.document.body.innerHTML = `<header id="bar" data-paldrix-drag-region="${value}"><button id="child">b</button></header>`
    let laterListenerRan = false
    page.document.addEventListener('mousedown', () => (laterListenerRan = true))
    const press = new page.MouseEvent('mousedown', { bubbles: true, cancelable: true, button, detail })
    page.document.getElementById('bar')?.dispatchEvent(press)
    await settle()
    expect(press.defaultPrevented).toBe(command !== null)
    expect(laterListenerRan).toBe(command === null)
    expect(sent()).toEqual(command ? [[command, {}]] : [])
  })

  it('ignores a press on a child that lacks the attribute itself', async () => {
    page.document.body.innerHTML = '<header data-paldrix-drag-region><button id="child">b</button></header>'
    page.document.getElementById('child')?.dispatchEvent(new page.MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1 }))
    await settle()
    expect(endpoint.requests).toEqual([])
  })
})

describe('global API object', () => {
  it('exists with the plug-in members and reaches the bridge', async () => {
    const api = (page as unknown as { paldrix: Record<string, { [name: string]: (...args: unknown[]) => Promise<unknown> }> })
      .paldrix
    expect(Object.keys(api).sort()).toEqual(
      ['core', 'dialog', 'fs', 'globalShortcut', 'http', 'process', 'shell', 'updater'].sort(),
    )
    await api.shell.open('https://example.com/')
    await api.fs.writeTextFile('/tmp/x.md', 'hi')
    await expect(api.fs.writeTextFile(new page.URL('https://example.com/x'), 'hi')).rejects.toThrow('Must be a file URL.')
    expect(endpoint.requests.map(({ command, headers }) => [command, headers.path])).toEqual([
      ['plugin:shell|open', undefined],
      ['plugin:fs|write_text_file', '%2Ftmp%2Fx.md'],
    ])
  })
})
