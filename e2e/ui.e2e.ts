import { mkdir } from 'node:fs/promises'
import { fileURLToPath } from 'node:url'
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import { launchBrowser, type TestBrowser } from '../tools/test-support/browser'
import { serveDist, type DistServer } from './support/server'
// @ts-expect-error The dist server is a plain ES module shared with the run command.
import { startDistServer } from '../tools/serve-dist.mjs'
import { buildHarness, type BuiltHarness } from '../tools/test-support/harness'

const screenshotFolder = fileURLToPath(new URL('../test-results/ui/', import.meta.url))

type Theme = 'light' | 'dark'

// Expected values of both colour tables; --input-container-border is "none" in the dark theme.
const colourVariables: Array<[name: string, light: string, dark: string]> = [
  ['--color-background', '#ffffff', '#1f1f1f'],
  ['--color-background-soft', '#f3f3f3', '#232323'],
  ['--color-background-mute', '#e9e9e9', '#2a2a2a'],
  ['--side-bg-color', '#f6f6f6', '#181818'],
  ['--side-hover-bg-color', '#dadada', '#303030'],
  ['--side-active-bg-color', '#e9e9e9', '#232323'],
  ['--color-text', '#2e2e2e', '#fafafa'],
  ['--side-text-color', '#1c1c1f', '#ffffff'],
  ['--text-secondary-color', '#5e5e5e', '#606060'],
  ['--icon-color', '#5e5e5e', '#b5b5b5'],
  ['--icon-hover-color', 'rgba(0, 0, 0, .07)', 'rgba(255, 255, 255, .15)'],
  ['--border-color-primary', '#e1e1e1', '#2e2e2e'],
  ['--border-color-secondary', '#f1f1f1', '#3c3c3c'],
  ['--input-container-bg', '#ffffff', '#343434'],
  ['--button-text-primary', 'rgba(0, 0, 0, .8)', 'rgba(255, 255, 255, .8)'],
  ['--button-text-hover', '#000000', '#ffffff'],
  ['--button-text-disabled', 'rgba(0, 0, 0, .1)', 'rgba(255, 255, 255, .1)'],
  ['--background', 'oklch(100% 0 0)', 'oklch(14.1% .005 285.823)'],
  ['--foreground', 'oklch(14.1% .005 285.823)', 'oklch(98.5% 0 0)'],
  ['--card', 'oklch(100% 0 0)', '#1f1f1f'],
  ['--card-foreground', 'oklch(14.1% .005 285.823)', 'oklch(98.5% 0 0)'],
  ['--popover', 'oklch(100% 0 0)', 'oklch(32% .008 285.823)'],
  ['--popover-foreground', 'oklch(14.1% .005 285.823)', 'oklch(98.5% 0 0)'],
  ['--primary', 'oklch(21% .006 285.885)', 'oklch(98.5% 0 0)'],
  ['--primary-foreground', 'oklch(98.5% 0 0)', 'oklch(21% .006 285.885)'],
  ['--secondary', 'oklch(96.7% .001 286.375)', 'oklch(38% .008 286.033)'],
  ['--secondary-foreground', 'oklch(21% .006 285.885)', 'oklch(98.5% 0 0)'],
  ['--muted', 'oklch(96.7% .001 286.375)', 'oklch(35% .008 286.033)'],
  ['--muted-foreground', 'oklch(55.2% .016 285.938)', 'oklch(70.5% .015 286.067)'],
  ['--accent', 'oklch(96.7% .001 286.375)', 'oklch(38% .008 286.033)'],
  ['--accent-foreground', 'oklch(21% .006 285.885)', 'oklch(98.5% 0 0)'],
  ['--destructive', 'oklch(57.7% .245 27.325)', 'oklch(39.6% .141 25.723)'],
  ['--destructive-foreground', 'oklch(57.7% .245 27.325)', 'oklch(63.7% .237 25.331)'],
  ['--border', 'oklch(92% .004 286.32)', 'oklch(35% .008 286.033)'],
  ['--input', 'oklch(92% .004 286.32)', 'oklch(35% .008 286.033)'],
  ['--ring', 'oklch(70.5% .015 286.067)', 'oklch(44.2% .017 285.786)'],
  ['--message-surface', '#e9e9e980', '#323232d9'],
  ['--color-primary', 'oklch(21% .006 285.885)', 'oklch(98.5% 0 0)'],
  ['--color-border', 'oklch(92% .004 286.32)', 'oklch(35% .008 286.033)'],
]

function setTheme(page: Page, theme: Theme): Promise<void> {
  return page.evaluate((dark) => void document.documentElement.classList.toggle('dark', dark), theme === 'dark')
}

/** Waits until every transition and animation of the page has ended, so that a picture shows the end state. */
async function settle(page: Page): Promise<void> {
  await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState === 'finished'))
}

/**
 * Resolves each variable and each expected value to sRGB channels in the page itself. The build's
 * minifier may rewrite a colour's notation (#ffffff as #fff, rgba() as 8-digit hex), so the texts
 * are not compared; the colours are, to within rounding.
 */
function resolveColours(page: Page, pairs: Array<[name: string, expected: string]>) {
  return page.evaluate((entries) => {
    const probe = document.createElement('div')
    document.body.append(probe)
    const channels = (colour: string): number[] => {
      probe.style.color = `color-mix(in srgb, ${colour} 100%, transparent)`
      const match = getComputedStyle(probe).color.match(/[\d.]+/g) ?? []
      return match.slice(-4).map(Number)
    }
    const result = entries.map(([name, expected]) => ({ name, actual: channels(`var(${name})`), expected: channels(expected) }))
    probe.remove()
    return result
  }, pairs)
}

async function expectTheme(page: Page, theme: Theme): Promise<void> {
  await setTheme(page, theme)
  const pairs = colourVariables.map(([name, light, dark]): [string, string] => [name, theme === 'light' ? light : dark])
  for (const { name, actual, expected } of await resolveColours(page, pairs)) {
    expect(actual, `${name} (${theme})`).toHaveLength(expected.length)
    // 0.002 absorbs an alpha written as two hex digits; one step of a colour channel (1/255) is caught.
    actual.forEach((channel, index) =>
      expect(Math.abs(channel - (expected[index] ?? NaN)), `${name} (${theme})`).toBeLessThanOrEqual(0.002),
    )
  }
  const rootStyle = await page.evaluate(() => {
    const style = getComputedStyle(document.documentElement)
    return { border: style.getPropertyValue('--input-container-border').trim(), radius: style.getPropertyValue('--radius').trim() }
  })
  expect(rootStyle.border).toBe(theme === 'light' ? '#e1e1e1' : 'none')
  expect(rootStyle.radius).toBe('.75rem')
}

describe('style sheets of the built page', () => {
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

  test('every colour variable takes its light value, and its dark value under the class "dark"', async () => {
    const page = await browser.context.newPage()
    await page.goto(`${server.url}/index.html`)
    await page.waitForSelector('#app > *')
    await expectTheme(page, 'light')
    await expectTheme(page, 'dark')
    await expectTheme(page, 'light')
  })

  test('the body follows the base rules and the entry page paints its background', async () => {
    const page = await browser.context.newPage()
    await page.goto(`${server.url}/index.html`)
    await page.waitForSelector('#app > *')
    for (const [theme, background, text] of [
      ['light', 'rgb(255, 255, 255)', 'rgb(46, 46, 46)'],
      ['dark', 'rgb(33, 33, 33)', 'rgb(250, 250, 250)'],
    ] as const) {
      await setTheme(page, theme)
      const body = await page.evaluate(() => {
        const style = getComputedStyle(document.body)
        return {
          background: style.backgroundColor,
          color: style.color,
          lineHeight: parseFloat(style.lineHeight) / parseFloat(style.fontSize),
          display: style.display,
          overflow: style.overflow,
          userSelect: style.userSelect,
          fontFamily: style.fontFamily,
          boxSizing: getComputedStyle(document.getElementById('app') as HTMLElement).boxSizing,
          appDirection: getComputedStyle(document.getElementById('app') as HTMLElement).flexDirection,
        }
      })
      expect(body).toMatchObject({ background, color: text, display: 'flex', overflow: 'hidden', userSelect: 'none' })
      expect(body).toMatchObject({ boxSizing: 'border-box', appDirection: 'column' })
      expect(body.lineHeight).toBeCloseTo(1.6, 2)
      // The declared stack, less the families this system lacks, in their order.
      const declared = 'Inter, -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Oxygen, Ubuntu, Cantarell, "Fira Sans", "Droid Sans", "Helvetica Neue", sans-serif'
      const shown = body.fontFamily.split(', ')
      expect(shown.at(-1)).toBe('sans-serif')
      expect(declared.split(', ').filter((family) => shown.includes(family))).toEqual(shown)
    }
  })

  test('the first screen\'s text takes the same room in the shortened font stack as in the declared one', async () => {
    const page = await browser.context.newPage()
    await page.goto(`${server.url}/index.html`)
    await page.waitForSelector('.home-heading')
    const widths = () =>
      page.evaluate(() => [...document.querySelectorAll('h1, button, textarea, .n-alert')].map((node) => node.getBoundingClientRect().width))
    const shortened = await widths()
    // The declared stack, from the style sheet.
    await page.evaluate(() => (document.body.style.fontFamily = ''))
    expect(await widths()).toEqual(shortened)
    await page.close()
  })
})

describe('primitives in Chromium', () => {
  let harness: BuiltHarness
  let server: DistServer
  let browser: TestBrowser

  beforeAll(async () => {
    harness = await buildHarness('ui')
    server = (await startDistServer({ root: harness.folder })) as DistServer
    browser = await launchBrowser({ viewport: { width: 1280, height: 800 } })
    await mkdir(screenshotFolder, { recursive: true })
  })

  afterAll(async () => {
    await browser?.close()
    await server?.close()
    await harness?.remove()
  })

  async function openHarness(width: number, dialog?: 'plain' | 'model'): Promise<Page> {
    const page = await browser.context.newPage()
    await page.setViewportSize({ width, height: 800 })
    await page.goto(`${server.url}/index.html${dialog ? `?dialog=${dialog}` : ''}`)
    await page.waitForSelector('.harness')
    return page
  }

  async function dialogWidth(page: Page): Promise<number> {
    const content = page.locator('[data-slot="dialog-content"]')
    await content.waitFor()
    // The zoom-in animation scales the box that is measured.
    await settle(page)
    return (await content.boundingBox())?.width ?? NaN
  }

  test.each([
    { dialog: 'plain', viewport: 500, width: 500 - 32 },
    { dialog: 'plain', viewport: 1280, width: 512 },
    { dialog: 'model', viewport: 500, width: 500 - 32 },
    { dialog: 'model', viewport: 1280, width: 425 },
  ] as const)('the $dialog dialog is $width px wide in a window $viewport px wide', async ({ dialog, viewport, width }) => {
    const page = await openHarness(viewport, dialog)
    expect(await dialogWidth(page)).toBeCloseTo(width, 0)
    const overlay = await page.locator('[data-slot="dialog-overlay"]').evaluate((element) => {
      const style = getComputedStyle(element)
      return { position: style.position, zIndex: style.zIndex, background: style.backgroundColor }
    })
    expect(overlay).toEqual({ position: 'fixed', zIndex: '50', background: 'oklab(0 0 0 / 0.8)' })
    await page.close()
  })

  test('radii follow --radius and "dark:" follows the class', async () => {
    const page = await openHarness(1280)
    const radius = (selector: string) => page.locator(selector).first().evaluate((element) => getComputedStyle(element).borderTopLeftRadius)
    expect(await radius('[data-slot="card"]')).toBe('16px')
    expect(await radius('[data-slot="alert"]')).toBe('12px')
    expect(await radius('[data-slot="button"]')).toBe('10px')
    const outlineBackground = () =>
      page.locator('[data-slot="button"]', { hasText: 'outline' }).evaluate((element) => getComputedStyle(element).backgroundColor)
    await page.emulateMedia({ colorScheme: 'dark' })
    const lightBackground = await outlineBackground()
    await setTheme(page, 'dark')
    expect(await outlineBackground()).not.toBe(lightBackground)
    await page.close()
  })

  test('screenshots of both palettes and the primitives', async () => {
    const page = await openHarness(1280)
    for (const theme of ['light', 'dark'] as const) {
      await setTheme(page, theme)
      await settle(page)
      await page.screenshot({ path: `${screenshotFolder}palette-${theme}.png` })
    }
    const dialogPage = await openHarness(1280, 'model')
    await dialogWidth(dialogPage)
    await setTheme(dialogPage, 'dark')
    await settle(dialogPage)
    await dialogPage.screenshot({ path: `${screenshotFolder}model-dialog-dark.png` })
  })
})
