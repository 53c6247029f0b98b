import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startProviderEmulator, type ProviderEmulator } from '../tools/provider-emulator/index.mjs'
import { launchBrowser, type TestBrowser } from '../tools/test-support/browser'
import { serveDist, type DistServer } from './support/server'

const EMULATOR_KEY = 'sk-emulator-5c8e2a7f1b3d'
const TAB_LABELS = ['API 设置', '对话设置', '界面设置', '数据', '分析', '免责声明', '问题反馈', '关于']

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

/**
 * Opens the settings page from a server of its own: a new origin, so every test starts with empty storage
 * (then the given values). The first-start dialog that asks for a model is closed first.
 */
async function openSettings(tab: string, storage: Record<string, string> = {}): Promise<{ page: Page; server: DistServer }> {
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
  return { page, server }
}

function activeTabLabel(page: Page): Promise<string | null> {
  return page.locator('.menu-item-active').textContent()
}

function visibleSection(page: Page): Promise<string | null> {
  return page.locator('[data-section]:visible').getAttribute('data-section')
}

function toast(page: Page, text: string) {
  return page.locator('[data-sonner-toast]', { hasText: text }).first()
}

function stored(page: Page, key: string): Promise<string | null> {
  return page.evaluate((name) => localStorage.getItem(name), key)
}

describe('the settings page frame', () => {
  it('shows the eight tabs in order; each click shows its own section under the same page', async () => {
    const { page } = await openSettings('api')
    expect((await page.locator('.menu-item').allTextContents()).map((text) => text.trim())).toEqual(TAB_LABELS)
    expect(await page.locator('.app-header').textContent()).toContain('设置')

    const keys = ['api', 'chat-settings', 'ui', 'data', 'analytics', 'disclaimer', 'feedback', 'about']
    for (const [index, key] of keys.entries()) {
      await page.locator('.menu-item').nth(index).click()
      await page.waitForFunction((hash) => location.hash === hash, `#/setting/${key}`)
      expect(await visibleSection(page)).toBe(key)
      expect(await activeTabLabel(page)).toContain(TAB_LABELS[index])
    }
    expect(await page.locator('[data-section="disclaimer"] strong').allTextContents()).toHaveLength(6)
    await page.close()
  })

  it('shows the api tab for an unknown tab word, which the address keeps', async () => {
    const { page } = await openSettings('guide')
    expect(await activeTabLabel(page)).toContain('API 设置')
    expect(await visibleSection(page)).toBe('api')
    expect(new URL(page.url()).hash).toBe('#/setting/guide')
    await page.close()
  })

  it('leaves the page as it is on a click on the active tab', async () => {
    const { page } = await openSettings('ui')
    await page.getByRole('switch', { name: 'AI 总结会话' }).click()
    await page.locator('.menu-item-active').click()
    await page.waitForTimeout(200)
    expect(new URL(page.url()).hash).toBe('#/setting/ui')
    expect(await page.getByRole('switch', { name: 'AI 总结会话' }).getAttribute('aria-checked')).toBe('true')
    expect(await stored(page, 'setting/enableAiSummary')).toBe('true')
    await page.close()
  })

  it('goes back to the chat page with "返回"', async () => {
    const { page } = await openSettings('ui')
    await page.getByRole('button', { name: '返回' }).click()
    await page.waitForSelector('[data-page="chat"]')
    expect(new URL(page.url()).hash).toBe('#/')
    await page.close()
  })
})

describe('providers and models', () => {
  it('adds a custom provider at the emulator, fetches, filters and selects its models, and keeps the default pair', async () => {
    // Listed three times: by the button, by enabling the provider, and by the button again.
    emulator.script({ family: 'openai', kind: 'models', models: ['o1-mini', 'gpt-4o', 'gpt-4o-mini'], times: 3 })
    const { page } = await openSettings('api')

    await page.getByRole('button', { name: '添加供应商' }).click()
    await page.getByPlaceholder('例如：My OpenAI Service').fill('Emulator')
    await page.getByPlaceholder('例如：My OpenAI Service').press('Enter')
    await toast(page, '供应商 Emulator 添加成功').waitFor()
    expect(await page.locator('.provider-item-selected').textContent()).toContain('Emulator')
    expect(await page.locator('.provider-config h2').textContent()).toBe('Emulator')
    const key = await page.locator('.provider-item-selected').getAttribute('data-provider-key')

    const baseUrl = page.locator('#provider-base-url')
    const port = new URL(emulator.url).port
    await baseUrl.fill(`http://127.0.0.1:${port}/v1//`)
    await baseUrl.press('Enter')
    expect(await page.locator('[data-endpoint]').textContent()).toBe(`Chat API 端点: http://127.0.0.1:${port}/v1//chat/completions`)
    await baseUrl.fill(emulator.baseUrls.openai)
    await page.locator('#provider-api-key').fill(EMULATOR_KEY)

    await page.getByRole('button', { name: '获取全部模型' }).click()
    await toast(page, '成功获取到 3 个模型').waitFor()
    expect(await page.locator('[data-model-manager] > div > span').first().textContent()).toBe('全部模型')
    expect(await page.locator('.model-item > span:first-child').allTextContents()).toEqual(['gpt-4o', 'gpt-4o-mini', 'o1-mini'])
    const listing = emulator.requests.find((request) => request.kind === 'models')
    expect(listing).toMatchObject({ method: 'GET', path: '/openai/v1/models' })
    expect(listing?.headers.authorization).toBe(`Bearer ${EMULATOR_KEY}`)

    const filter = page.getByPlaceholder('筛选模型')
    await filter.fill('MINI')
    expect(await page.locator('.model-item > span:first-child').allTextContents()).toEqual(['gpt-4o-mini', 'o1-mini'])
    // The filter and the view belong to the panel and outlive a visit to another tab.
    await page.locator('.menu-item', { hasText: '分析' }).click()
    await page.locator('.menu-item', { hasText: 'API 设置' }).click()
    expect(await filter.inputValue()).toBe('MINI')
    await filter.fill('claude')
    expect(await page.locator('.empty-models').textContent()).toContain('暂无全部模型')
    await filter.fill('')

    await page.getByRole('button', { name: '一键添加全部' }).click()
    await toast(page, '已成功添加 3 个模型').waitFor()
    expect(await page.locator('.model-item > span:first-child').allTextContents()).toEqual(['gpt-4o', 'gpt-4o-mini', 'o1-mini'])
    expect(await stored(page, 'config/defaultModelProvider')).toBe('')

    // Enabling a provider while no default is set makes it the default with its first selected model.
    const enabled = page.getByRole('switch', { name: '启用' })
    await enabled.click()
    await enabled.click()
    await page.waitForFunction((name) => localStorage.getItem('config/defaultModelProvider') === name, key)
    expect(await stored(page, 'config/defaultModel')).toBe('gpt-4o')

    await page.getByRole('button', { name: '移除 gpt-4o', exact: true }).click()
    await toast(page, '模型 gpt-4o 已从已选择列表移除').waitFor()
    expect(await stored(page, 'config/defaultModel')).toBe('gpt-4o-mini')

    await page.getByRole('button', { name: '获取全部模型' }).click()
    await page.getByRole('button', { name: '一键替换全部' }).click()
    await toast(page, '已成功替换为 3 个模型').waitFor()
    expect(await stored(page, 'config/defaultModel')).toBe('gpt-4o')
    expect(await stored(page, 'config/providerList')).not.toContain(EMULATOR_KEY)
    await page.close()
  })

  it('refuses a base URL that is not an http(s) address and keeps the one in force', async () => {
    const { page } = await openSettings('api')
    await page.locator('.provider-item', { hasText: 'Ollama' }).click()
    const baseUrl = page.locator('#provider-base-url')
    await baseUrl.fill('localhost:11434/api')
    expect(await page.locator('[data-base-url-error]').count()).toBe(0)
    await baseUrl.blur()
    await toast(page, '请输入有效的URL地址（例如https://api.openai.com/v1）').waitFor()
    expect(await page.locator('[data-base-url-error]').isVisible()).toBe(true)
    expect(await baseUrl.inputValue()).toBe('localhost:11434/api')
    expect(await page.locator('[data-endpoint]').textContent()).toBe('Chat API 端点: http://127.0.0.1:11434/api/chat/completions')
    expect(await stored(page, 'config/providerList')).toContain('"baseUrl":"http://127.0.0.1:11434/api"')
    await page.close()
  })
})

describe('usage statistics', () => {
  it('shows four zeros for empty databases', async () => {
    const { page } = await openSettings('analytics')
    await page.waitForSelector('.stats-overview')
    expect(await page.locator('.stat-number').allTextContents()).toEqual(['0', '0', '0', '0'])
    await page.close()
  })

  it('shows the stored messages, tokens, minutes and conversations when the page opens', async () => {
    const { page } = await openSettings('analytics')
    await page.waitForSelector('.stats-overview')
    // The page has made both databases by now; fill them as earlier runs would have.
    const written = await page.evaluate(async () => {
      const put = (database: string, table: string, records: object[]) =>
        new Promise<void>((resolve, reject) => {
          const opening = indexedDB.open(database)
          opening.onerror = () => reject(opening.error)
          opening.onsuccess = () => {
            const transaction = opening.result.transaction(table, 'readwrite')
            for (const record of records) transaction.objectStore(table).put(record)
            transaction.oncomplete = () => (opening.result.close(), resolve())
            transaction.onerror = () => reject(transaction.error)
          }
        })
      const message = (id: string, chatId: string, timestamp: number, totalTokens: number) => ({
        id, chatId, content: 'x', short: 'x', role: 'assistant', status: 'completed', timestamp,
        usage: { promptTokens: 0, completionTokens: 0, totalTokens },
      })
      await put('MessageDatabase', 'messages', [
        message('m1', 'c1', 1_700_000_000_000, 12_000),
        message('m2', 'c2', 1_700_000_030_000, 300),
        message('m3', 'c1', 1_700_000_090_000, 45),
      ])
      const chat = (id: string) => ({ id, short: id, time: 1_700_000_000_000, updated: 1_700_000_000_000, lastMsgPreview: '', messageCount: 0 })
      await put('ChatDatabase', 'chats', [chat('c1'), chat('c2')])
      return true
    })
    expect(written).toBe(true)
    // The figures are read when the page opens, not while it stays open.
    expect(await page.locator('.stat-number').allTextContents()).toEqual(['0', '0', '0', '0'])

    await page.reload()
    await page.waitForSelector('.stats-overview')
    expect(await page.locator('.stat-number').allTextContents()).toEqual(['3', '12,345', '2', '2'])
    await page.close()
  })
})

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
    const { page } = await openSettings('api', { 'setting/theme': theme })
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

  it('shows that the tab bar scrolls when the window is too narrow for it, and scrolls it with its arrows', async () => {
    const { page } = await openSettings('about')
    const arrows = () => page.locator('[data-tab-scroll]').evaluateAll((buttons) => buttons.map((button) => button.getAttribute('data-tab-scroll')))
    const inView = (label: string) =>
      page.locator('.menu-item', { hasText: label }).evaluate((tab) => {
        const bar = tab.closest('[data-tab-bar]')!.getBoundingClientRect()
        const box = tab.getBoundingClientRect()
        return box.left >= bar.left - 1 && box.right <= bar.right + 1
      })
    expect(await arrows()).toEqual([])

    await page.setViewportSize({ width: 480, height: 700 })
    // The tab shown is brought into view; the bar says that more tabs lie before it.
    await expect.poll(() => inView('关于')).toBe(true)
    await expect.poll(arrows).toEqual(['start'])
    await page.locator('[data-tab-bar]').evaluate((bar) => bar.scrollTo({ left: 0 }))
    await expect.poll(arrows).toEqual(['end'])
    expect(await inView('关于')).toBe(false)
    while ((await arrows()).includes('end')) {
      await page.locator('[data-tab-scroll="end"]').click()
      await page.waitForTimeout(400)
    }
    expect(await inView('关于')).toBe(true)
    expect(await arrows()).toEqual(['start'])
    await page.locator('[data-tab-scroll="start"]').click()
    await expect.poll(arrows).toEqual(['start', 'end'])
    await page.close()
  })

  it('keeps every tab label on one line in a narrow window', async () => {
    const { page } = await openSettings('api')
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
    const { page } = await openSettings('chat-settings')
    const field = page.locator('#history-msg-count')
    await field.fill('2.5')
    await expect.poll(() => page.evaluate(() => localStorage.getItem('setting/historyMsgCount'))).toBe('2')
    await field.blur()
    expect(await field.inputValue()).toBe('2')

    // Emptied and left, the field keeps the count in force and says so; 0 (no limit) is only ever typed.
    await field.fill('')
    expect(await field.inputValue()).toBe('')
    await field.blur()
    await toast(page, '历史消息条数未填写，已保留原设置（2 条）').waitFor()
    expect(await field.inputValue()).toBe('2')
    expect(await page.evaluate(() => localStorage.getItem('setting/historyMsgCount'))).toBe('2')
    await page.close()
  })

  it('shows a stored summary model that is not on offer, marked unavailable', async () => {
    const { page } = await openSettings('ui', {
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
    const { page } = await openSettings('api')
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
