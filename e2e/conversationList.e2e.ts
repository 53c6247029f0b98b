// The conversation list of the built page in Chromium with 10,000 conversations: only the rows near the screen are
// drawn, each row stays its conversation's, and the list works with the mouse and the keyboard as with a few.
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { openChatPage, startChatApp, type ChatApp } from './support/chatApp'

const CONVERSATIONS = 10_000

let app: ChatApp
let page: Page

/**
 * Stores the conversations, newest first ten minutes apart (so that they fall under every day group), each with one
 * question and its answer, straight into the page's databases; then loads the page again to list them. Every
 * thousandth one is pinned.
 */
async function seedHistory(target: Page, conversations: number, titleSuffix = ''): Promise<void> {
  await target.evaluate(async ({ count, suffix }) => {
    const open = (name: string) =>
      new Promise<IDBDatabase>((resolve, reject) => {
        const opening = indexedDB.open(name)
        opening.onsuccess = () => resolve(opening.result)
        opening.onerror = () => reject(opening.error)
      })
    const [chats, messages] = await Promise.all([open('ChatDatabase'), open('MessageDatabase')])
    const chatStore = chats.transaction('chats', 'readwrite').objectStore('chats')
    const messageStore = messages.transaction('messages', 'readwrite').objectStore('messages')
    const now = Date.now()
    for (let index = 0; index < count; index += 1) {
      const id = `chat-${String(index).padStart(5, '0')}`
      const time = now - index * 600_000
      chatStore.put({ id, short: `Conversation ${index}${suffix}`, time, updated: time, lastMsgPreview: 'An answer', messageCount: 2, pinned: index % 1000 === 999 })
      messageStore.put({ id: `${id}-q`, chatId: id, content: `Question ${index}`, short: `Question ${index}`, role: 'user', status: 'completed', timestamp: time })
      messageStore.put({ id: `${id}-a`, chatId: id, content: `Answer ${index}`, short: `Answer ${index}`, role: 'assistant', status: 'completed', timestamp: time + 1 })
    }
    await Promise.all([
      new Promise((resolve) => (chatStore.transaction.oncomplete = resolve)),
      new Promise((resolve) => (messageStore.transaction.oncomplete = resolve)),
    ])
    chats.close()
    messages.close()
  }, { count: conversations, suffix: titleSuffix })
  await target.reload()
}

const drawnRows = () => page.locator('.chat-item').allInnerTexts()
const scroller = () => page.locator('.chat-scroll')

/** Scrolls the list to the position and waits until the frame after it has been drawn. */
async function scrollListTo(position: 'top' | 'end' | number): Promise<void> {
  await scroller().evaluate((element, to) => {
    element.scrollTop = to === 'top' ? 0 : to === 'end' ? element.scrollHeight : to
  }, position)
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
}

/** A page of its own, its list holding the conversations. */
async function openListedPage(conversations: number, titleSuffix?: string): Promise<Page> {
  const opened = await openChatPage(app, '/')
  // Opening a conversation that does not exist makes the page create its message database too, then go back.
  await opened.goto(`${app.server.url}/#/chat/not-there`)
  await opened.waitForURL(/#\/$/)
  await seedHistory(opened, conversations, titleSuffix)
  await opened.waitForSelector('.chat-item')
  return opened
}

beforeAll(async () => {
  app = await startChatApp()
  page = await openListedPage(CONVERSATIONS)
})

afterAll(async () => {
  await page?.context().close()
  await app?.close()
})

describe('a list of 10,000 conversations', () => {
  it('draws only the rows near the screen: the pinned, then the newest under "今天"', async () => {
    // The list is complete once its end holds the oldest conversation.
    await expect.poll(async () => (await scrollListTo('end'), (await drawnRows()).at(-1)), { timeout: 60_000 }).toBe('Conversation 9998')
    await scrollListTo('top')
    const rows = await page.locator('.category-header, .chat-item').allInnerTexts()
    expect(rows.slice(0, 13)).toEqual([...Array.from({ length: 10 }, (_, index) => `Conversation ${index * 1000 + 999}`), '今天', 'Conversation 0', 'Conversation 1'])
    const elements = await page.locator('[data-testid="chat-list"] *').count()
    expect(elements).toBeLessThan(500)
  })

  it('keeps the open conversation highlighted when its row scrolls away and back', async () => {
    await scrollListTo(40_000)
    const row = page.locator('.chat-item').nth(5)
    const title = await row.innerText()
    await row.click()
    await page.waitForURL(/#\/chat\/chat-\d+$/)
    await page.locator('.message-container', { hasText: `Answer ${title.split(' ')[1]}` }).waitFor()
    await scrollListTo('end')
    expect(await page.locator('.chat-item', { hasText: new RegExp(`^${title}$`) }).count()).toBe(0)
    expect(await page.locator('.chat-item.active').count()).toBe(0)
    await scrollListTo(40_000)
    expect(await page.locator('.chat-item.active').allInnerTexts()).toEqual([title])
  })

  it('is reached with Tab from the search box and scrolled with the keys, keeping the focus', async () => {
    await scrollListTo('top')
    await page.locator('.search-input').focus()
    await page.keyboard.press('Tab')
    const focusIsOnList = () => scroller().evaluate((element) => document.activeElement === element)
    expect(await focusIsOnList()).toBe(true)
    await page.keyboard.press('End')
    await expect.poll(async () => (await drawnRows()).at(-1)).toBe('Conversation 9998')
    await page.keyboard.press('Home')
    await expect.poll(async () => (await drawnRows())[0]).toBe('Conversation 999')
    await page.keyboard.press('PageDown')
    await expect.poll(() => scroller().evaluate((element) => element.scrollTop)).toBeGreaterThan(0)
    expect(await focusIsOnList()).toBe(true)
  })

  it('pins a conversation found deep in the list from its menu, which then heads the list', async () => {
    await scrollListTo(200_000)
    // A row in the middle of the screen, found by its title: one drawn beyond the screen's edge would be scrolled
    // into view for the click, which changes the rows drawn.
    const title = await scroller().evaluate((element) => {
      const box = element.getBoundingClientRect()
      return (document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2)?.closest('.chat-item') as HTMLElement).innerText
    })
    const row = page.locator('.chat-item').filter({ has: page.getByText(title, { exact: true }) })
    await row.click({ button: 'right' })
    await page.locator('[data-slot="context-menu-item"]', { hasText: '置顶会话' }).click()
    await page.getByText('置顶成功').waitFor()
    await scrollListTo('top')
    // The toast comes with the stored change; the list takes the new order in the next frames.
    await expect.poll(async () => (await drawnRows()).slice(0, 11)).toContain(title)
  })
})

describe('a list whose titles take two lines', () => {
  beforeAll(async () => {
    await page.context().close()
    page = await openListedPage(2_000, ' on a subject long enough to take a second line')
  })

  it('reaches either end with End and Home, though its rows measure taller than estimated on the way', async () => {
    await page.locator('.search-input').focus()
    await page.keyboard.press('Tab')
    await page.keyboard.press('End')
    await expect.poll(async () => (await drawnRows()).at(-1)).toMatch(/^Conversation 1998 /)
    await page.keyboard.press('Home')
    await expect.poll(async () => (await drawnRows())[0]).toMatch(/^Conversation 999 /)
    expect(await scroller().evaluate((element) => element.scrollTop)).toBe(0)
  })
})
