// What an answer shows in Chromium when it holds content wider than its column, a picture that cannot be loaded, or
// Markdown nested far too deep: everything stays within reach, the fallback picture shows, and the page goes on.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import type { MessagesHarness } from '../tools/test-support/harness-pages/messages/main'
import { useEmulatedHarness } from './support/emulatedHarness'
import { openMessagesHarness } from '../tools/test-support/messagesHarness'

declare const messagesHarness: MessagesHarness

const API_KEY = 'sk-e2e-layout'
const MODEL = 'emulated-model'

const harness = useEmulatedHarness('messages', API_KEY)

function openHarness(): Promise<Page> {
  return openMessagesHarness(harness.browser.context, `${harness.server.url}/index.html`, { baseUrl: harness.emulator.baseUrls.openai, apiKey: API_KEY, model: MODEL })
}

async function ask(page: Page, question: string, pieces: string[]): Promise<void> {
  harness.emulator.script({ pieces })
  const sent = await page.evaluate((text) => messagesHarness.send(text), question)
  expect(sent).toEqual({ success: true })
  const chatId = await page.evaluate(() => messagesHarness.currentChatId())
  await page.waitForFunction((id) => !messagesHarness.isBusy(id), chatId)
}

const LONG_WORD = 'x'.repeat(300)
const LONG_CODE = 'y'.repeat(200)
const WIDE_TABLE = [
  `|${Array.from({ length: 12 }, (_, column) => ` heading-number-${column} |`).join('')}`,
  `|${' --- |'.repeat(12)}`,
  `|${Array.from({ length: 12 }, (_, column) => ` cell-with-long-content-${column} |`).join('')}`,
].join('\n')

describe('wide content in a conversation', () => {
  it('wraps long words and inline code in the column; a wide table and code scroll sideways in boxes of their own', async () => {
    const page = await openHarness()
    await ask(page, `question ${LONG_WORD}`, [
      `<think>thinking ${LONG_WORD}</think>`,
      `A word: ${LONG_WORD}\n\nSome code: \`${LONG_CODE}\`\n\n${WIDE_TABLE}\n\n\`\`\`\n${'z'.repeat(400)}\n\`\`\`\n`,
    ])
    await page.locator('.think-header').click()
    const layout = await page.evaluate(() => {
      const right = (element: Element) => element.getBoundingClientRect().right
      const column = document.querySelector('.msg-list')!
      const columnRight = right(column) - (column as HTMLElement).offsetWidth + column.clientWidth
      const table = document.querySelector('.markdown-table') as HTMLElement
      const pre = document.querySelector('.code-block-container pre') as HTMLElement
      const outside = Array.from(document.querySelectorAll('.msg-list *'))
        .filter((element) => !element.closest('.markdown-table, pre') && right(element) > columnRight + 0.5)
        .map((element) => `${element.tagName.toLowerCase()}.${element.className}`)
      table.scrollLeft = table.scrollWidth
      const cells = table.querySelectorAll('td')
      return {
        outside,
        tableScrolls: table.scrollWidth > table.clientWidth,
        lastCellReached: right(cells[11]) <= right(table) + 0.5,
        codeScrolls: pre.scrollWidth > pre.clientWidth && right(pre) <= columnRight + 0.5,
      }
    })
    expect(layout).toEqual({ outside: [], tableScrolls: true, lastCellReached: true, codeScrolls: true })
    await page.close()
  })
})

describe('a picture that cannot be loaded', () => {
  it('shows the fallback picture', async () => {
    const page = await openHarness()
    // Nothing listens on port 1 of the loopback address: the picture fails at once.
    await ask(page, 'A picture, please.', ['Here: ![a lost picture](http://127.0.0.1:1/missing.png)'])
    await page.waitForFunction(() => document.querySelector<HTMLImageElement>('.markdown-image img')?.src.startsWith('data:image/svg+xml'))
    expect(await page.locator('.image-caption').textContent()).toBe('a lost picture')
    await page.close()
  })
})

describe('Markdown nested far too deep', () => {
  it('shows the answer as text and leaves the page working for the next conversation', async () => {
    const page = await openHarness()
    const errors: string[] = []
    page.on('pageerror', (error) => errors.push(error.message))
    await ask(page, 'Deep quotes?', [`${'>'.repeat(3000)} deep`])
    await page.waitForFunction(() => document.querySelector('.message-container[data-role="assistant"]')?.textContent?.includes('deep'))

    await page.evaluate(() => messagesHarness.toDraft())
    await ask(page, 'And now?', ['An **ordinary** answer.'])
    await page.waitForFunction(() => document.querySelector('.message-container[data-role="assistant"] strong')?.textContent === 'ordinary')
    expect(errors).toEqual([])
    await page.close()
  })
})
