// The built page in Chromium, started over messages that an earlier release stored without the search index: it
// indexes them from start-up, a search meanwhile shows what it finds and says that the index is being built, and
// the notice goes once the indexing ends, without another keystroke.
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { openChatPage, startChatApp, type ChatApp } from './support/chatApp'
import { storeEarlierHistory, type HistoryBatch } from '../tools/test-support/earlierRelease'

const CONVERSATIONS = 3_000
const MESSAGES_PER_CONVERSATION = 20
const NOTICE = '正在建立搜索索引，搜索会慢一些'

let app: ChatApp
let page: Page

beforeAll(async () => {
  app = await startChatApp()
  page = await openChatPage(app, '/')
})

afterAll(async () => {
  await page?.context().close()
  await app?.close()
})

/** One conversation in 100 holds the Chinese word inside a sentence, one message deep. */
function* earlierHistory(): Generator<HistoryBatch> {
  const start = Date.now() - CONVERSATIONS * 60_000
  for (let first = 0; first < CONVERSATIONS; first += 500) {
    const batch: HistoryBatch = { chats: [], messages: [] }
    for (let conversation = first; conversation < first + 500; conversation += 1) {
      const id = `old-${String(conversation).padStart(5, '0')}`
      const time = start + conversation * 60_000
      for (let position = 0; position < MESSAGES_PER_CONVERSATION; position += 1) {
        const said = conversation % 100 === 0 && position === 1 ? '我们今天讨论量子计算的未来发展' : `第${position}条 river lantern orbit quiet copper meadow`
        batch.messages.push({ id: `${id}-${position}`, chatId: id, content: said, short: said.slice(0, 50), role: 'user', status: 'completed', timestamp: time + position })
      }
      batch.chats.push({ id, short: `Conversation ${conversation}`, time, updated: time, lastMsgPreview: 'the end', messageCount: MESSAGES_PER_CONVERSATION })
    }
    yield batch
  }
}

/** Every title the list holds, in order: the list draws only the rows near the screen, so it is read as it scrolls. */
async function listedTitles(): Promise<string[]> {
  const scroller = page.locator('.chat-scroll')
  const titles: string[] = []
  for (let top = 0; ; ) {
    await scroller.evaluate((element, to) => (element.scrollTop = to), top)
    await page.evaluate(() => new Promise(requestAnimationFrame))
    for (const title of await page.locator('.chat-item').allInnerTexts()) if (!titles.includes(title)) titles.push(title)
    const { scrollTop, clientHeight, scrollHeight } = await scroller.evaluate(({ scrollTop, clientHeight, scrollHeight }) => ({ scrollTop, clientHeight, scrollHeight }))
    if (scrollTop + clientHeight >= scrollHeight) return titles
    top = scrollTop + clientHeight / 2
  }
}

describe('indexing the messages of an earlier release', () => {
  it('starts at start-up; a search meanwhile finds every hit and says so until the indexing ends', async () => {
    await page.goto(`${app.server.url}/logo.svg`)
    await storeEarlierHistory(page, earlierHistory())
    await page.goto(`${app.server.url}/#/`)
    const search = page.locator('.search-input')
    await search.fill('量子计算')
    const notice = page.locator('[data-testid="index-notice"]')
    await expect.poll(() => notice.textContent(), { timeout: 60_000 }).toBe(NOTICE)
    // The notice goes by itself: nothing is typed from here on.
    await notice.waitFor({ state: 'detached', timeout: 170_000 })
    await page.waitForSelector('[data-testid="search-spinner"]', { state: 'detached' })
    const titles = await listedTitles()
    const expected = Array.from({ length: CONVERSATIONS / 100 }, (_, index) => `Conversation ${CONVERSATIONS - 100 - index * 100}`)
    expect(titles.map((title) => title.trim())).toEqual(expected)
  })
})
