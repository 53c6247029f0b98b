// The chat views of the built page in Chromium, with a custom provider answering from the provider emulator; also
// what they show when the provider quotes the key back or storage refuses writes.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import type { ScriptedReply } from '../tools/provider-emulator/index.mjs'
import { API_KEY, useChatApp, MODELS, PROVIDER_KEY, type PageSetup } from './support/chatApp'

const chat = useChatApp()
const open = (path = '/', setup: PageSetup = {}) => chat.open(path, setup)

const box = (page: Page) => page.locator('textarea:visible')
const chatRequests = () => chat.app.emulator.requests.filter((request) => request.kind === 'chat' && request.method === 'POST')
const lastUserContent = () => chatRequests().at(-1)?.body.messages.at(-1)?.content
const rows = (page: Page) => page.locator('.category-header, .chat-item').allInnerTexts()

const DEFAULT_ANSWER = 'Hello from the emulator.'

/** Waits until the conversation on screen shows `count` exchanges, the last answer in full. */
async function answered(page: Page, count: number, answer = DEFAULT_ANSWER): Promise<void> {
  await page.waitForFunction(
    ([expected, text]) => {
      const messages = document.querySelectorAll('.message-container')
      return messages.length === expected && (messages[messages.length - 1] as HTMLElement).innerText.includes(text)
    },
    [count * 2, answer] as const,
  )
}

async function send(page: Page, text: string): Promise<void> {
  await box(page).fill(text)
  await box(page).press('Enter')
}

/** Stores conversations directly in the page's database, then loads the page again to list them. */
async function seedChats(page: Page, chats: Array<{ id: string; short: string; daysAgo: number; pinned?: boolean; preview?: string }>) {
  await page.evaluate(async (entries) => {
    const database = await new Promise<IDBDatabase>((resolve, reject) => {
      const opening = indexedDB.open('ChatDatabase')
      opening.onsuccess = () => resolve(opening.result)
      opening.onerror = () => reject(opening.error)
    })
    const store = database.transaction('chats', 'readwrite').objectStore('chats')
    for (const entry of entries) {
      const day = new Date()
      day.setHours(12, 0, 0, 0)
      day.setDate(day.getDate() - entry.daysAgo)
      store.put({
        id: entry.id,
        short: entry.short,
        time: day.getTime(),
        updated: day.getTime(),
        lastMsgPreview: entry.preview ?? '',
        messageCount: 0,
        pinned: entry.pinned ?? false,
      })
    }
    await new Promise((resolve) => (store.transaction.oncomplete = resolve))
    database.close()
  }, chats)
  await page.reload()
  await page.waitForSelector('.chat-item')
}

describe('a first conversation', () => {
  it('starts from the draft page with Enter, streams the answer and lists the conversation under "今天"', async () => {
    const page = await open('/')
    chat.app.emulator.script({ pieces: ['Streamed ', 'answer.'], delayMs: 30 })
    await send(page, 'What is a comet?')
    await page.waitForURL(/#\/chat\/[0-9a-f-]{36}$/)
    await answered(page, 1, 'Streamed answer.')
    expect(await page.locator('.message-container[data-role="user"]').innerText()).toContain('What is a comet?')
    expect(chatRequests()[0].body.messages).toEqual([{ role: 'user', content: 'What is a comet?' }])
    expect(chatRequests()[0].body.model).toBe(MODELS[0])
    expect(await rows(page)).toEqual(['今天', 'What is a comet?'])
    expect(await page.locator('.chat-item.active').count()).toBe(1)
    expect(await box(page).inputValue()).toBe('')
  })
})

describe('asking again through the message list', () => {
  it('regenerates the answer in place, and deletes it with its own action', async () => {
    const page = await open('/')
    await send(page, 'Tell me a fact')
    await answered(page, 1)
    chat.app.emulator.script({ pieces: ['A second ', 'fact.'] })
    await page.locator('.message-container[data-role="assistant"] [aria-label="重新生成"]').click()
    await answered(page, 1, 'A second fact.')
    expect(chatRequests().at(-1)?.body.messages).toEqual([{ role: 'user', content: 'Tell me a fact' }])
    await page.locator('.message-container[data-role="assistant"] [aria-label="删除"]').click()
    await page.getByText('消息已删除').waitFor()
    expect(await page.locator('.message-container').count()).toBe(1)
  })
})

describe('send keys', () => {
  it('inserts a line break with Ctrl+Enter and sends with Enter by default', async () => {
    const page = await open('/')
    await box(page).fill('line one')
    await box(page).press('Control+Enter')
    await box(page).pressSequentially('line two')
    expect(await box(page).inputValue()).toBe('line one\nline two')
    await box(page).press('Enter')
    await answered(page, 1)
    expect(lastUserContent()).toBe('line one\nline two')
  })

  it('swaps the two with the modifier setting on', async () => {
    const page = await open('/', { storage: { 'setting/sendMessageWithModifier': 'true' } })
    await box(page).fill('first')
    await box(page).press('Enter')
    await box(page).press('Shift+Enter')
    await box(page).pressSequentially('second')
    expect(await box(page).inputValue()).toBe('first\n\nsecond')
    expect(chatRequests()).toHaveLength(0)
    await box(page).press('Control+Enter')
    await answered(page, 1)
    expect(lastUserContent()).toBe('first\n\nsecond')
  })
})

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
)

async function pickImage(page: Page, name = 'dot.png'): Promise<void> {
  const chooser = page.waitForEvent('filechooser')
  await page.locator('.image-btn:visible').click()
  await (await chooser).setFiles({ name, mimeType: 'image/png', buffer: PNG })
  await page.locator('[data-testid="pending-image"]:visible').first().waitFor()
}

describe('images and the Markdown attachment', () => {
  it('reach the provider with the text: the attachment in brackets, the image as a data URL', async () => {
    const page = await open('/')
    await pickImage(page)
    const chooser = page.waitForEvent('filechooser')
    await page.locator('.attach-btn:visible').click()
    await (await chooser).setFiles({ name: 'notes.MD', mimeType: 'text/markdown', buffer: Buffer.from('# 笔记\n第一行') })
    await page.locator('[data-testid="pending-attachment"]:visible').waitFor()
    await send(page, 'Please read')
    await answered(page, 1)
    expect(lastUserContent()).toEqual([
      { type: 'text', text: 'Please read\n[附件内容：# 笔记\n第一行]' },
      { type: 'image_url', image_url: { url: `data:image/png;base64,${PNG.toString('base64')}` } },
    ])
    expect(await page.locator('[data-testid="pending-image"]').count()).toBe(0)
    expect(await page.locator('[data-testid="pending-attachment"]').count()).toBe(0)
  })

  it('sends images alone with the send button, which they enable', async () => {
    const page = await open('/')
    const button = page.locator('.editarea-send-btn:visible')
    expect(await button.getAttribute('class')).toContain('disabled')
    await pickImage(page)
    expect(await button.getAttribute('class')).not.toContain('disabled')
    await button.click()
    await answered(page, 1)
    expect(lastUserContent()).toEqual([{ type: 'image_url', image_url: { url: expect.stringMatching(/^data:image\/png;base64,/) } }])
  })

  it('keeps images picked on the draft page pending across a resize past 768 px', async () => {
    const page = await open('/')
    await pickImage(page)
    await box(page).fill('kept text')
    await page.setViewportSize({ width: 600, height: 800 })
    await page.locator('.home-narrow [data-testid="pending-image"]').waitFor()
    expect(await box(page).inputValue()).toBe('kept text')
    await box(page).press('Enter')
    await answered(page, 1)
    expect(lastUserContent()).toEqual([{ type: 'text', text: 'kept text' }, { type: 'image_url', image_url: { url: expect.stringMatching(/^data:image\/png;base64,/) } }])
  })
})

describe('the draft page', () => {
  it('fills the box with a preset, replacing its text, without sending', async () => {
    const page = await open('/')
    await box(page).fill('other text')
    await page.locator('.preset-btn:visible', { hasText: '帮我计划旅行' }).click()
    expect(await box(page).inputValue()).toBe('帮我计划旅行')
    await page.locator('.preset-btn:visible', { hasText: '帮我写一份简历' }).click()
    expect(await box(page).inputValue()).toBe('帮我写一份简历')
    expect(chatRequests()).toHaveLength(0)
  })

  it('warns about a missing provider and leads to the settings', async () => {
    const page = await open('/', { noProvider: true })
    await page.getByRole('button', { name: '稍后配置' }).click()
    const alert = page.locator('.provider-alert')
    expect(await alert.innerText()).toContain('未配置有效API')
    expect(await alert.innerText()).toContain('您尚未配置有效的API，或没有开启任何API供应商，请前往设置页面进行配置。')
    expect(await page.locator('.model-switch').innerText()).toBe('请配置模型')
    await alert.getByRole('button', { name: '前往设置' }).click()
    await page.waitForURL(/#\/setting\/api$/)
  })
})

describe('the header', () => {
  it('filters the models of the picker without regard to case and sets the chosen one as default', async () => {
    const page = await open('/')
    await page.locator('.model-trigger').click()
    await page.getByPlaceholder('筛选模型').fill('DEEP')
    expect(await page.locator('.model-row').allInnerTexts()).toEqual(['deepseek-chat'])
    await page.locator('.model-row').click()
    expect(await page.evaluate(() => [localStorage.getItem('config/defaultModel'), localStorage.getItem('config/defaultModelProvider')])).toEqual([
      'deepseek-chat',
      PROVIDER_KEY,
    ])
    // The model cannot see images: the image button is dimmed.
    expect(await page.locator('.image-btn:visible').getAttribute('class')).toContain('dimmed')
  })

  it('opens the draft page with Ctrl+N from the conversation\'s message box', async () => {
    const page = await open('/')
    await send(page, 'first')
    await answered(page, 1)
    await box(page).focus()
    await page.keyboard.press('Control+n')
    await page.waitForURL(/#\/$/)
    await page.locator('.home-wide').waitFor()
  })

  it('leaves Ctrl+N alone in the search box', async () => {
    const page = await open('/')
    await send(page, 'first')
    await answered(page, 1)
    await page.locator('.search-input').focus()
    await page.keyboard.press('Control+n')
    await page.waitForTimeout(200)
    expect(page.url()).toMatch(/#\/chat\//)
  })
})

describe('drafts across conversations', () => {
  it('keeps each conversation\'s unsent text, and forgets text cleared before leaving', async () => {
    const page = await open('/')
    await send(page, 'conversation A')
    await answered(page, 1)
    const first = page.url()
    await page.locator('[data-testid="new-chat"]').click()
    await send(page, 'conversation B')
    await page.waitForURL((url) => url.toString() !== first && url.hash.startsWith('#/chat/'))
    await answered(page, 1)
    const items = page.locator('.chat-item')
    await box(page).fill('unsent in B')
    await items.nth(1).click()
    await page.waitForURL(first)
    expect(await box(page).inputValue()).toBe('')
    await box(page).fill('unsent in A')
    await items.nth(0).click()
    expect(await box(page).inputValue()).toBe('unsent in B')
    await box(page).fill('')
    await items.nth(1).click()
    expect(await box(page).inputValue()).toBe('unsent in A')
    await items.nth(0).click()
    expect(await box(page).inputValue()).toBe('')
  })
})

describe('the conversation list', () => {
  async function listed(): Promise<Page> {
    const page = await open('/')
    await seedChats(page, [
      { id: 'c-today', short: 'Today', daysAgo: 0 },
      { id: 'c-yesterday', short: 'Yesterday', daysAgo: 1 },
      { id: 'c-three', short: 'Three days', daysAgo: 3, preview: 'about zephyr winds' },
      { id: 'c-ten', short: 'Ten days', daysAgo: 10 },
      { id: 'c-pinned', short: 'Pinned', daysAgo: 30, pinned: true },
    ])
    return page
  }

  async function menu(page: Page, title: string, entry: string): Promise<void> {
    await page.locator('.chat-item', { hasText: title }).click({ button: 'right' })
    await page.locator('[data-slot="context-menu-item"]', { hasText: entry }).click()
  }

  it('groups by creation day with the pinned on top', async () => {
    const page = await listed()
    expect(await rows(page)).toEqual(['Pinned', '今天', 'Today', '昨天', 'Yesterday', '7天内', 'Three days', '更早', 'Ten days'])
    expect(await page.locator('.chat-item .lucide-star').count()).toBe(1)
    // A day header is no conversation to act on: no menu opens.
    await page.locator('.category-header', { hasText: '昨天' }).click({ button: 'right' })
    await page.waitForTimeout(200)
    expect(await page.locator('[data-slot="context-menu-item"]').count()).toBe(0)
  })

  it('pins and unpins from the context menu', async () => {
    const page = await listed()
    expect(await page.locator('[data-slot="context-menu-item"]').count()).toBe(0)
    await menu(page, 'Ten days', '置顶会话')
    await page.getByText('置顶成功').waitFor()
    expect((await rows(page)).slice(0, 3)).toEqual(['Ten days', 'Pinned', '今天'])
    await menu(page, 'Ten days', '取消置顶')
    await page.getByText('取消置顶成功').waitFor()
    expect((await rows(page)).slice(-2)).toEqual(['更早', 'Ten days'])
  })

  it('renames in the dialog without moving the conversation, and keeps it after a reload', async () => {
    const page = await listed()
    await menu(page, 'Yesterday', '重命名')
    const field = page.getByPlaceholder('请输入会话标题')
    expect(await field.inputValue()).toBe('Yesterday')
    await field.fill('  Renamed  ')
    await field.press('Enter')
    await page.getByText('重命名成功').waitFor()
    expect(await rows(page)).toEqual(['Pinned', '今天', 'Today', '昨天', 'Renamed', '7天内', 'Three days', '更早', 'Ten days'])
    await page.reload()
    await page.locator('.chat-item', { hasText: 'Renamed' }).waitFor()
  })

  it('deletes at once; deleting the last conversation leaves "暂无会话"', async () => {
    const page = await open('/')
    await send(page, 'only conversation')
    await answered(page, 1)
    await menu(page, 'only conversation', '删除会话')
    await page.getByText('删除成功').waitFor()
    await page.waitForURL(/#\/$/)
    expect(await page.locator('.empty-line').innerText()).toBe('暂无会话')
  })

  it('offers four entries when the configuration entry is switched off', async () => {
    const page = await open('/', { storage: { 'setting/showEditConfigMenu': 'false' } })
    await seedChats(page, [{ id: 'c1', short: 'One', daysAgo: 0 }])
    await page.locator('.chat-item').click({ button: 'right' })
    expect(await page.locator('[data-slot="context-menu-item"]').allInnerTexts()).toEqual(['置顶会话', '重命名', '导出对话', '删除会话'])
  })

  it('searches titles and previews with a spinner, without headers, and shows the groups again when emptied', async () => {
    const page = await listed()
    const search = page.locator('.search-input')
    await search.fill('ZEPHYR')
    await page.locator('[data-testid="search-spinner"]').waitFor()
    await page.locator('[data-testid="search-spinner"]').waitFor({ state: 'detached' })
    expect(await rows(page)).toEqual(['Three days'])
    await search.fill('no such words')
    await page.locator('.empty-line', { hasText: '未找到匹配的对话' }).waitFor()
    await search.fill('')
    expect((await rows(page))[1]).toBe('今天')
  })
})

describe('a narrow window', () => {
  it('starts with the sidebar collapsed; the mask closes it, and opening a conversation collapses it', async () => {
    const page = await open('/', { viewport: { width: 600, height: 800 } })
    await send(page, 'narrow question')
    await answered(page, 1)
    await page.reload()
    await page.waitForSelector('[data-page="chat"]')
    const container = page.locator('.sidebar-container')
    expect(await container.getAttribute('class')).toContain('collapsed')
    await page.locator('[data-testid="toggle-sidebar"]').click()
    await page.locator('[data-testid="sidebar-mask"]').click({ position: { x: 400, y: 400 } })
    expect(await container.getAttribute('class')).toContain('collapsed')
    await page.locator('[data-testid="new-chat"]').click()
    await page.waitForURL(/#\/$/)
    await page.locator('[data-testid="toggle-sidebar"]').click()
    await page.locator('.chat-item').click()
    await page.waitForURL(/#\/chat\//)
    expect(await container.getAttribute('class')).toContain('collapsed')
  })
})

const titles = (page: Page) => page.locator('.chat-item').allInnerTexts()

describe('the title of a first conversation and its rename', () => {
  it('is titled with its question while automatic titles are off', async () => {
    const page = await open('/')
    await send(page, '  What   is\na comet?  ')
    await answered(page, 1)
    expect(await titles(page)).toEqual(['What is a comet?'])
    await page.reload()
    await page.locator('.chat-item', { hasText: 'What is a comet?' }).waitFor()
  })

  it('is renamed by typing into the dialog at once and pressing Enter', async () => {
    const page = await open('/')
    await send(page, 'Comet question')
    await answered(page, 1)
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
    const page = await open('/', { noProvider: true })
    await page.getByRole('button', { name: '稍后配置' }).click()
    await pickImage(page)
    await send(page, 'Hello?')
    await page.locator('.n-message', { hasText: '选择模型' }).waitFor()
    expect(new URL(page.url()).hash).toBe('#/')
    expect(await box(page).inputValue()).toBe('Hello?')
    expect(await page.locator('[data-testid="pending-image"]:visible').count()).toBe(1)
    expect(await page.locator('.chat-item').count()).toBe(0)
    expect(await page.evaluate(() => document.body.innerText)).toContain('暂无会话')
  })
})

const answers = (page: Page) => page.locator('.message-container[data-role="assistant"]')

/** Everything the page keeps in its databases, as text. */
function storedText(page: Page): Promise<string> {
  return page.evaluate(async () => {
    const dumps: unknown[] = []
    for (const { name } of await indexedDB.databases()) {
      const database = await new Promise<IDBDatabase>((resolve, reject) => {
        const opening = indexedDB.open(name!)
        opening.onsuccess = () => resolve(opening.result)
        opening.onerror = () => reject(opening.error)
      })
      for (const store of database.objectStoreNames) {
        const read = database.transaction(store).objectStore(store).getAll()
        dumps.push(await new Promise((resolve) => (read.onsuccess = () => resolve(read.result))))
      }
      database.close()
    }
    return JSON.stringify(dumps, (_key, value) => (value instanceof Map || value instanceof Set ? [...value] : value))
  })
}

describe('a provider that quotes the key back', () => {
  const quoting = 'Incorrect API key provided: {apiKey}.'
  it.each<[string, ScriptedReply, string]>([
    ['in its refusal', { status: 401, message: quoting }, 'API Key 无效或没有权限'],
    ['in an error event mid-answer', { pieces: ['Half ', 'an answer'], streamError: { afterPieces: 2, message: quoting } }, '回答中途中断'],
  ])('%s: the page, the stored error and the databases show it masked', async (_case, reply, advice) => {
    const page = await open()
    chat.app.emulator.script(reply)
    await send(page, 'Who am I?')
    const alert = answers(page).locator('[role="alert"]')
    await alert.waitFor()
    const shown = await alert.innerText()
    expect(shown).toContain(advice)
    expect(shown).toContain('Incorrect API key provided: sk-••••test.')
    expect(await page.locator('body').innerText()).not.toContain(API_KEY)
    const stored = await storedText(page)
    expect(stored).toContain('sk-••••test')
    expect(stored).not.toContain(API_KEY)
  })
})

describe('storage that refuses writes', () => {
  it('refuses a question with a toast naming the full storage, keeping the text', async () => {
    // Chromium applies a quota to the databases that the page opens after it is set.
    const page = await open('/', {
      beforeLoad: async (fresh) => {
        const cdp = await fresh.context().newCDPSession(fresh)
        await cdp.send('Storage.overrideQuotaForOrigin', { origin: new URL(chat.app.server.url).origin, quotaSize: 1 })
      },
    })
    await send(page, 'Anyone?')
    await page.locator('.n-message').getByText('存储空间不足').waitFor()
    expect(await box(page).inputValue()).toBe('Anyone?')
    expect(await answers(page).count()).toBe(0)
  })
})
