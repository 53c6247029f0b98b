// What the settings page shows: the current tab and provider, the stored values of its fields, and the
// failures it reports.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startProviderEmulator, type ProviderEmulator } from '../tools/provider-emulator/index.mjs'
import { launchBrowser, type TestBrowser } from './support/browser'
import { serveDist, type DistServer } from './support/server'

const EMULATOR_KEY = 'sk-emulator-display'

let browser: TestBrowser
let emulator: ProviderEmulator
const servers: DistServer[] = []

beforeAll(async () => {
  browser = await launchBrowser()
  emulator = await startProviderEmulator({ apiKey: EMULATOR_KEY })
})

afterEach(() => emulator.reset())

afterAll(async () => {
  await browser?.close()
  await emulator?.close()
  await Promise.all(servers.map((server) => server.close()))
})

/** The settings page on an origin of its own (empty storage, then the given values), first-start dialog closed. */
async function openSettings(tab: string, storage: Record<string, string> = {}): Promise<Page> {
  const server = await serveDist()
  servers.push(server)
  const page = await browser.context.newPage()
  await page.goto(`${server.url}/#/setting/${tab}`)
  if (Object.keys(storage).length > 0) {
    await page.evaluate((values) => {
      for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value)
    }, storage)
    await page.reload()
  }
  await page.waitForSelector('[data-page="setting"]')
  await page.getByRole('button', { name: '稍后配置' }).click()
  await page.getByRole('dialog').waitFor({ state: 'detached' })
  return page
}

const toast = (page: Page, text: string) => page.locator('[data-sonner-toast]', { hasText: text }).first()

/** The contrast ratio of two computed CSS colours ("rgb(…)" or "rgba(…)"), as the accessibility guidelines define it. */
function contrast(first: string, second: string): number {
  const luminance = (color: string) => {
    const [red, green, blue] = (color.match(/[\d.]+/g) ?? []).slice(0, 3).map((part) => {
      const channel = Number(part) / 255
      return channel <= 0.03928 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4
    })
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue
  }
  const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a)
  return (light + 0.05) / (dark + 0.05)
}

/** The colours an element shows against its surroundings: its fill and the colour of its inset bar, if any. */
function shownColours(page: Page, selector: string): Promise<string[]> {
  return page.locator(selector).first().evaluate((element) => {
    const style = getComputedStyle(element)
    const bar = style.boxShadow.match(/rgba?\([^)]*\)/)?.[0]
    return bar ? [style.backgroundColor, bar] : [style.backgroundColor]
  })
}

async function strongestContrast(page: Page, selector: string, backgroundSelector: string): Promise<number> {
  const background = await page.locator(backgroundSelector).evaluate((element) => getComputedStyle(element).backgroundColor)
  return Math.max(...(await shownColours(page, selector)).map((colour) => contrast(colour, background)))
}

describe('the current tab and the selected provider', () => {
  it.each(['light', 'dark'])('stand out in the %s theme, more than a hovered one', async (theme) => {
    const page = await openSettings('api', { 'setting/theme': theme })
    await page.locator('.provider-item').first().click()
    // Transitions would show the colours half-way.
    await page.addStyleTag({ content: '* { transition: none !important; }' })

    const currentTab = await strongestContrast(page, '.menu-item-active', '.setting-menu')
    const selectedProvider = await strongestContrast(page, '.provider-item-selected', '.provider-sidebar')
    await page.locator('.menu-item-normal').first().hover()
    const hoveredTab = await strongestContrast(page, '.menu-item-normal:hover', '.setting-menu')
    await page.locator('.provider-item-hover').first().hover()
    const hoveredProvider = await strongestContrast(page, '.provider-item-hover:hover', '.provider-sidebar')

    expect(currentTab).toBeGreaterThanOrEqual(3)
    expect(selectedProvider).toBeGreaterThanOrEqual(3)
    expect(currentTab).toBeGreaterThan(hoveredTab)
    expect(selectedProvider).toBeGreaterThan(hoveredProvider)
    await page.close()
  })

  it('keeps every tab label on one line in a narrow window', async () => {
    const page = await openSettings('api')
    for (const width of [720, 600, 480]) {
      await page.setViewportSize({ width, height: 700 })
      const lines = await page
        .locator('.menu-item span')
        .evaluateAll((labels) => labels.map((label) => Math.round(label.getBoundingClientRect().height / parseFloat(getComputedStyle(label).lineHeight))))
      expect(lines).toEqual(new Array(8).fill(1))
    }
    await page.close()
  })
})

describe('fields that show what is stored', () => {
  it('shows the stored history count once the field is left, and the typed text while typing', async () => {
    const page = await openSettings('chat-settings')
    const field = page.locator('#history-msg-count')
    await field.fill('2.5')
    await expect.poll(() => page.evaluate(() => localStorage.getItem('setting/historyMsgCount'))).toBe('2')
    await field.blur()
    expect(await field.inputValue()).toBe('2')

    await field.fill('')
    expect(await field.inputValue()).toBe('')
    await expect.poll(() => page.evaluate(() => localStorage.getItem('setting/historyMsgCount'))).toBe('0')
    await field.blur()
    expect(await field.inputValue()).toBe('0')
    await page.close()
  })

  it('shows a stored summary model that is not on offer, marked unavailable', async () => {
    const page = await openSettings('ui', {
      'setting/enableSeparateSummaryModel': 'true',
      'setting/summaryProvider': 'gone-provider',
      'setting/summaryModel': 'old-model',
    })
    const trigger = page.locator('[data-section="ui"] [data-slot="select-trigger"]').first()
    expect((await trigger.innerText()).trim()).toBe('old-model (gone-provider)（不可用）')
    expect(await page.evaluate(() => localStorage.getItem('setting/summaryModel'))).toBe('old-model')
    await page.close()
  })
})

describe('a model list that cannot be fetched', () => {
  async function fetchFrom(baseUrl: string): Promise<Page> {
    const page = await openSettings('api')
    await page.getByRole('button', { name: '添加供应商' }).click()
    await page.getByPlaceholder('例如：My OpenAI Service').fill('Broken')
    await page.getByPlaceholder('例如：My OpenAI Service').press('Enter')
    await toast(page, '供应商 Broken 添加成功').waitFor()
    await page.locator('#provider-base-url').fill(baseUrl)
    await page.locator('#provider-api-key').fill(EMULATOR_KEY)
    await page.getByRole('button', { name: '获取全部模型' }).click()
    return page
  }

  it.each([
    ['an unreachable address', () => 'http://127.0.0.1:9/v1', '无法连接到服务地址，请检查 Base URL 是否正确、网络是否通畅（原始错误：Connection error.）'],
    ['an address without a model list', () => `${emulator.url}/nowhere/v1`, '服务地址上找不到所需的接口，请检查 Base URL（通常以 /v1 结尾）（原始错误：404 Unknown request URL: GET /nowhere/v1/models）'],
  ])('says what to check for %s, with the original text after it', async (_case, baseUrl, shown) => {
    const page = await fetchFrom(baseUrl())
    await toast(page, '原始错误').waitFor()
    expect((await toast(page, '原始错误').innerText()).trim()).toBe(shown)
    await page.close()
  })
})
