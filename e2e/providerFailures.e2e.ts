// Failures met while chatting in the built page in Chromium: a provider that quotes the key back, and storage
// that refuses writes (a quota forced through the browser's own debugging protocol before the page loads).
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { ScriptedReply } from '../tools/provider-emulator/index.mjs'
import { API_KEY, openChatPage, startChatApp, type ChatApp } from './support/chatApp'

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

async function open(): Promise<Page> {
  const page = await openChatPage(app)
  pages.push(page)
  return page
}

const box = (page: Page) => page.locator('textarea:visible')

async function send(page: Page, text: string): Promise<void> {
  await box(page).fill(text)
  await box(page).press('Enter')
}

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
    app.emulator.script(reply)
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
    const page = await openChatPage(app, '/', {
      beforeLoad: async (fresh) => {
        const cdp = await fresh.context().newCDPSession(fresh)
        await cdp.send('Storage.overrideQuotaForOrigin', { origin: new URL(app.server.url).origin, quotaSize: 1 })
      },
    })
    pages.push(page)
    await send(page, 'Anyone?')
    await page.locator('.n-message').getByText('存储空间不足').waitFor()
    expect(await box(page).inputValue()).toBe('Anyone?')
    expect(await answers(page).count()).toBe(0)
  })
})
