// What a new user meets first: the draft page without a model, the title of a first conversation and its rename.
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { openChatPage, startChatApp, type ChatApp, type PageSetup } from './support/chatApp'

let app: ChatApp
const pages: Page[] = []

beforeAll(async () => {
  app = await startChatApp()
})

afterAll(async () => {
  await Promise.all(pages.map((page) => page.context().close()))
  await app?.close()
})

beforeEach(() => app.emulator.reset())

async function open(setup: PageSetup = {}): Promise<Page> {
  const page = await openChatPage(app, '/', setup)
  pages.push(page)
  return page
}

const box = (page: Page) => page.locator('textarea:visible')
const titles = (page: Page) => page.locator('.chat-item').allInnerTexts()
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
)

async function firstConversation(page: Page, question: string): Promise<void> {
  await box(page).fill(question)
  await box(page).press('Enter')
  await page.waitForURL(/#\/chat\/[0-9a-f-]{36}$/)
  await page.locator('.message-container[data-role="assistant"]', { hasText: 'Hello from the emulator.' }).waitFor()
}

describe('a first conversation', () => {
  it('is titled with its question while automatic titles are off', async () => {
    const page = await open()
    await firstConversation(page, '  What   is\na comet?  ')
    expect(await titles(page)).toEqual(['What is a comet?'])
    await page.reload()
    await page.locator('.chat-item', { hasText: 'What is a comet?' }).waitFor()
  })

  it('is renamed by typing into the dialog at once and pressing Enter', async () => {
    const page = await open()
    await firstConversation(page, 'Comet question')
    await page.locator('.chat-item').click({ button: 'right' })
    await page.locator('[data-slot="context-menu-item"]', { hasText: '重命名' }).click()
    const field = page.getByPlaceholder('请输入会话标题')
    await expect.poll(() => field.evaluate((input: HTMLInputElement) => document.activeElement === input)).toBe(true)
    expect(await field.evaluate((input: HTMLInputElement) => input.value.slice(input.selectionStart ?? 0, input.selectionEnd ?? 0))).toBe('Comet question')
    await page.keyboard.type('Comets')
    await page.keyboard.press('Enter')
    await page.getByText('重命名成功').waitFor()
    expect(await titles(page)).toEqual(['Comets'])
  })
})

describe('a send without a model', () => {
  it('keeps the draft: no conversation, the text and the picture stay, the toast says where to choose a model', async () => {
    const page = await open({ noProvider: true })
    await page.getByRole('button', { name: '稍后配置' }).click()
    const chooser = page.waitForEvent('filechooser')
    await page.locator('.image-btn:visible').click()
    await (await chooser).setFiles({ name: 'dot.png', mimeType: 'image/png', buffer: PNG })
    await page.locator('[data-testid="pending-image"]:visible').waitFor()
    await box(page).fill('Hello?')
    await box(page).press('Enter')
    await page.locator('.n-message', { hasText: '选择模型' }).waitFor()
    expect(new URL(page.url()).hash).toBe('#/')
    expect(await box(page).inputValue()).toBe('Hello?')
    expect(await page.locator('[data-testid="pending-image"]:visible').count()).toBe(1)
    expect(await page.locator('.chat-item').count()).toBe(0)
    expect(await page.evaluate(() => document.body.innerText)).toContain('暂无会话')
  })
})
