import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { launchBrowser, type TestBrowser } from './support/browser'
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
