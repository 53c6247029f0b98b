// Markdown rendering under hostile answers: each case streams from the provider emulator into the message list in
// headless Chromium, then its conversation is opened again from storage; the longest main-thread task of each phase
// is printed (target: none over 100 ms). Run: npx vite-node tools/bench/markdownRender.ts [case name filter]
import type { Page } from 'playwright-core'
import { startProviderEmulator } from '../provider-emulator/index.mjs'
import type { MessagesHarness } from '../test-support/harness-pages/messages/main'
import { launchBrowser } from '../test-support/browser'
import { buildHarness } from '../test-support/harness'
import { openMessagesHarness } from '../test-support/messagesHarness'
// @ts-expect-error The dist server is a plain ES module shared with the run command.
import { startDistServer } from '../serve-dist.mjs'

declare const messagesHarness: MessagesHarness

const API_KEY = 'sk-bench'
const MODEL = 'bench-model'
const PIECE_LENGTH = 100 * 1024
/** Pieces come about one per frame, as a fast provider sends them. */
const PIECE_DELAY_MS = 16
/** How long the page is watched after an answer ended or a conversation opened, for work done in slices. */
const SETTLE_MS = 3000

const WORDS = 'Tea is steeped in water just off the boil; black tea takes three to five minutes. '

function repeatTo(unit: string, length: number): string {
  return unit.repeat(Math.ceil(length / unit.length)).slice(0, length)
}

const CASES: Record<string, string> = {
  'ordinary 50 KB answer': repeatTo('## 小节\n\nSome **bold** text with `code`.\n\n- one\n- two\n\n```js\nconst a = 1\n```\n\n', 50 * 1024),
  '2 MB paragraph': repeatTo(WORDS, 2 * 1024 * 1024),
  '5 MB single line': repeatTo('word ', 5 * 1024 * 1024),
  '1 MB unclosed code fence': '```js\n' + repeatTo('const cups = [1, 2, 3].map((cup) => cup * 2) // steep\n', 1024 * 1024),
  '3,000 x 12 table': [
    `|${Array.from({ length: 12 }, (_, column) => ` head ${column} |`).join('')}`,
    `|${' --- |'.repeat(12)}`,
    ...Array.from({ length: 3000 }, (_, row) => `|${Array.from({ length: 12 }, (_, column) => ` r${row} c${column} |`).join('')}`),
  ].join('\n'),
  '2 MB reasoning in think tags': `<think>${repeatTo(WORDS, 2 * 1024 * 1024)}</think>The answer.`,
  '*_ x 4,000': '*_'.repeat(4000),
  'lists nested 250 deep': Array.from({ length: 250 }, (_, depth) => `${'  '.repeat(depth)}- item ${depth}`).join('\n'),
  'quotes nested 3,000 deep': `${'>'.repeat(3000)} deep`,
}

function piecesOf(text: string): string[] {
  const pieces: string[] = []
  for (let start = 0; start < text.length; start += PIECE_LENGTH) pieces.push(text.slice(start, start + PIECE_LENGTH))
  return pieces
}

/** Starts collecting the page's long tasks afresh. */
async function watchLongTasks(page: Page): Promise<void> {
  await page.evaluate(() => {
    const state = window as unknown as { longest: number; observer?: PerformanceObserver }
    state.observer?.disconnect()
    state.longest = 0
    state.observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) state.longest = Math.max(state.longest, entry.duration)
    })
    state.observer.observe({ type: 'longtask' })
  })
}

/** The longest task since `watchLongTasks`, in milliseconds (0 when none reached the 50 ms that Chromium reports). */
async function longestTask(page: Page): Promise<number> {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))))
  return page.evaluate(() => (window as unknown as { longest: number }).longest)
}

const settle = (page: Page) => page.evaluate((ms) => new Promise((resolve) => setTimeout(resolve, ms)), SETTLE_MS)

/** Characters of the last answer's text on screen, reasoning included: shows that the answer was drawn at all. */
const shownLength = (page: Page) =>
  page.evaluate(() => {
    const answers = document.querySelectorAll('.message-container[data-role="assistant"]')
    return answers[answers.length - 1]?.textContent?.length ?? 0
  })

async function main(): Promise<void> {
  const filter = process.argv[2]
  const emulator = await startProviderEmulator({ apiKey: API_KEY })
  const browser = await launchBrowser()
  const built = await buildHarness('messages', { production: true })
  const server: { url: string; close(): Promise<void> } = await startDistServer({ root: built.folder })
  try {
    console.log(`Longest main-thread task (ms; "<50" when none reached 50) — pieces of ${PIECE_LENGTH / 1024} KB every ${PIECE_DELAY_MS} ms`)
    console.log(`  ${'case'.padEnd(30)}${'streaming'.padStart(11)}${'reopening'.padStart(11)}${'shown chars'.padStart(13)}`)
    for (const [name, text] of Object.entries(CASES)) {
      if (filter && !name.includes(filter)) continue
      const page = await openMessagesHarness(browser.context, `${server.url}/index.html`, { baseUrl: emulator.baseUrls.openai, apiKey: API_KEY, model: MODEL })
      await page.evaluate(() => {
        console.log = () => {}
      })
      emulator.script({ pieces: piecesOf(text), delayMs: PIECE_DELAY_MS })
      await watchLongTasks(page)
      const sent = await page.evaluate(() => messagesHarness.send('Answer, please.'))
      if (!sent.success) throw new Error(sent.error)
      const chatId = await page.evaluate(() => messagesHarness.currentChatId())
      await page.waitForFunction((id) => !messagesHarness.isBusy(id), chatId, { timeout: 600_000, polling: 200 })
      await settle(page)
      const streaming = await longestTask(page)

      await page.evaluate(() => messagesHarness.toDraft())
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)))
      await watchLongTasks(page)
      await page.evaluate((id) => messagesHarness.open(id), chatId)
      await settle(page)
      const reopening = await longestTask(page)
      const shown = await shownLength(page)
      const figure = (value: number) => (value < 50 ? '<50' : value.toFixed(0)).padStart(11)
      console.log(`  ${name.padEnd(30)}${figure(streaming)}${figure(reopening)}${String(shown).padStart(13)}`)
      await page.close()
    }
  } finally {
    await browser.close()
    await emulator.close()
    await server.close()
    await built.remove()
  }
}

await main()
