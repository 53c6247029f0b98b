import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from '../tools/test-support/browser'
import { serveDist, type DistServer } from './support/server'

let server: DistServer
let browser: TestBrowser

beforeAll(async () => {
  server = await serveDist()
  browser = await launchBrowser()
})

afterAll(async () => {
  await browser?.close()
  await server?.close()
})

async function openPage(path = '/'): Promise<{ page: Page; consoleErrors: string[] }> {
  const page = await browser.context.newPage()
  const consoleErrors: string[] = []
  page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(message.text())
  })
  page.on('pageerror', (error) => consoleErrors.push(String(error)))
  await page.goto(`${server.url}${path}`)
  await page.waitForSelector('#app > *')
  return { page, consoleErrors }
}

describe('page start', () => {
  it('mounts the root and writes the start-up defaults to local storage', async () => {
    const { page } = await openPage('/')
    const stored = await page.evaluate(() => ({ ...localStorage }))
    expect(stored).toMatchObject({
      'update/available': 'false',
      'update/downloaded': 'false',
      'update/info': JSON.stringify({ version: '', notes: '', date: '' }),
      'update/downloadPath': '',
      'ui/showSomeShortCuts': 'false',
    })
    expect(['dark', 'light']).toContain(stored['theme-status'])
    await page.close()
  })

  it('applies the resolved theme to the root element', async () => {
    for (const scheme of ['dark', 'light'] as const) {
      const page = await browser.context.newPage()
      await page.emulateMedia({ colorScheme: scheme })
      await page.goto(`${server.url}/`)
      await page.waitForSelector('#app > *')
      const state = await page.evaluate(() => ({
        dark: document.documentElement.classList.contains('dark'),
        status: localStorage.getItem('theme-status'),
      }))
      expect(state).toEqual({ dark: scheme === 'dark', status: scheme })
      await page.close()
    }
  })

  it('starts quietly with no network and no desktop shell', async () => {
    const { page, consoleErrors } = await openPage('/')
    // Give the analytics client time to try (and fail) to reach its host.
    await page.waitForTimeout(3000)
    const pageErrors = consoleErrors.filter((text) => !text.startsWith('Failed to load resource'))
    expect(pageErrors).toEqual([])
    // A failed request may be reported once, but must not repeat in a loop.
    expect(consoleErrors.length).toBeLessThan(5)
    await page.close()
  })
})

describe('first start with no model', () => {
  it.each([
    { button: '去配置', hash: '#/setting/api' },
    { button: '稍后配置', hash: '#/' },
  ])('asks for a model configuration; $button closes the dialog', async ({ button, hash }) => {
    const { page } = await openPage('/')
    const dialog = page.getByRole('dialog')
    await dialog.waitFor()
    expect(await dialog.getByText('没有可用的模型').isVisible()).toBe(true)
    expect(await dialog.getByText('您还没有配置任何可用的模型。是否现在去配置模型？').isVisible()).toBe(true)

    await dialog.getByRole('button', { name: button }).click()
    await dialog.waitFor({ state: 'detached' })
    // The settings route commits once its chunk has loaded.
    await page.waitForFunction((expected) => location.hash === expected, hash)
    expect(new URL(page.url()).hash).toBe(hash)
    await page.close()
  })
})

describe('routes', () => {
  it('redirects "/setting" to the api tab', async () => {
    const { page } = await openPage('/#/setting')
    await page.waitForSelector('[data-page="setting"]')
    expect(new URL(page.url()).hash).toBe('#/setting/api')
    expect(await page.getAttribute('[data-page="setting"]', 'data-tab')).toBe('api')
    await page.close()
  })

  it('fetches the settings chunk and its style sheet only when the settings route is first opened', async () => {
    const { page } = await openPage('/')
    await page.waitForSelector('[data-page="chat"]')
    const settingsRequests = () => server.requests.filter((path) => path.includes('/assets/SettingPage-'))
    const before = settingsRequests().length
    await page.waitForTimeout(300)
    expect(settingsRequests().length).toBe(before)

    await page.evaluate(() => (location.hash = '#/setting/api'))
    await page.waitForSelector('[data-page="setting"]')
    const fetched = settingsRequests().slice(before)
    expect(fetched.some((path) => path.endsWith('.js'))).toBe(true)
    expect(fetched.some((path) => path.endsWith('.css'))).toBe(true)
    await page.close()
  })

  it('redirects an address that matches no route to the draft page', async () => {
    const { page } = await openPage('/#/nowhere/at/all')
    await page.waitForSelector('[data-page="chat"]')
    expect(new URL(page.url()).hash).toBe('#/')
    await page.close()
  })
})

const DARK_BODY = 'rgb(33, 33, 33)'
const LIGHT_BODY = 'rgb(255, 255, 255)'

/**
 * Records, before every frame from the start of the document on, the body's background colour: what each painted
 * frame shows behind the page. Frames before the body exists paint nothing of the page and are not recorded.
 */
function recordFrames(): void {
  const frames: string[] = []
  ;(window as unknown as { themeFrames: string[] }).themeFrames = frames
  const sample = () => {
    if (document.body) frames.push(getComputedStyle(document.body).backgroundColor)
    requestAnimationFrame(sample)
  }
  requestAnimationFrame(sample)
}

async function openWithTheme(options: { scheme: 'dark' | 'light'; setting?: 'dark' | 'light' | 'system' }): Promise<Page> {
  const page = await browser.context.newPage()
  await page.emulateMedia({ colorScheme: options.scheme })
  await page.addInitScript(recordFrames)
  if (options.setting) {
    await page.addInitScript((setting) => localStorage.setItem('setting/theme', setting), options.setting)
  }
  await page.goto(`${server.url}/`)
  await page.waitForSelector('#app > *')
  return page
}

function rootMarking(page: Page) {
  return page.evaluate(() => ({
    dark: document.documentElement.classList.contains('dark'),
    light: document.documentElement.classList.contains('light'),
    dataTheme: document.documentElement.getAttribute('data-theme'),
    status: localStorage.getItem('theme-status'),
    body: getComputedStyle(document.body).backgroundColor,
  }))
}

const frames = (page: Page) => page.evaluate(() => (window as unknown as { themeFrames: string[] }).themeFrames)

describe('theme', () => {
  it('starts dark without a light frame and follows the system preference as it changes, without a reload', async () => {
    const page = await openWithTheme({ scheme: 'dark' })
    expect(await rootMarking(page)).toEqual({ dark: true, light: false, dataTheme: 'dark', status: 'dark', body: DARK_BODY })
    const startFrames = await frames(page)
    expect(startFrames.length).toBeGreaterThan(0)
    expect(new Set(startFrames)).toEqual(new Set([DARK_BODY]))

    await page.evaluate(() => ((window as unknown as { sameDocument: boolean }).sameDocument = true))
    await page.emulateMedia({ colorScheme: 'light' })
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light')
    expect(await rootMarking(page)).toEqual({ dark: false, light: false, dataTheme: 'light', status: 'light', body: LIGHT_BODY })

    await page.emulateMedia({ colorScheme: 'dark' })
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark')
    expect(await rootMarking(page)).toMatchObject({ dark: true, dataTheme: 'dark', status: 'dark' })
    expect(await page.evaluate(() => (window as unknown as { sameDocument?: boolean }).sameDocument)).toBe(true)
    await page.close()
  })

  it('takes a light system without a stated preference as light', async () => {
    const page = await openWithTheme({ scheme: 'light' })
    expect(await rootMarking(page)).toMatchObject({ dark: false, dataTheme: 'light', status: 'light' })
    expect(new Set(await frames(page))).toEqual(new Set([LIGHT_BODY]))
    await page.close()
  })

  it.each([
    { setting: 'dark', scheme: 'light', theme: 'dark' },
    { setting: 'light', scheme: 'dark', theme: 'light' },
  ] as const)('keeps the $setting setting whatever the system prefers, and holds it when the system changes', async ({
    setting,
    scheme,
    theme,
  }) => {
    const page = await openWithTheme({ scheme, setting })
    const expected = { dark: theme === 'dark', dataTheme: theme, status: theme }
    expect(await rootMarking(page)).toMatchObject(expected)
    await page.emulateMedia({ colorScheme: theme })
    await page.emulateMedia({ colorScheme: scheme })
    expect(await rootMarking(page)).toMatchObject(expected)
    await page.close()
  })

  it('starts a dark setting on a light system without a light frame', async () => {
    const page = await openWithTheme({ scheme: 'light', setting: 'dark' })
    expect(new Set(await frames(page))).toEqual(new Set([DARK_BODY]))
    await page.close()
  })
})
