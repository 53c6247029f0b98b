// The conversation list of the real page against a large history: with 10,000 conversations and 200,000 messages
// in Chromium's IndexedDB, the time from the last keystroke in the search box to its results painted, for a rare
// word and for a word in 5,000 conversations' messages. Called from the data benchmark (npm run bench:data).
import { loadavg } from 'node:os'
import type { Page } from 'playwright-core'
import { launchBrowser } from '../test-support/browser'
import { storeEarlierHistory, type HistoryBatch } from '../test-support/earlierRelease'
import { buildPage, openPageWithDatabases } from './builtPage'
// @ts-expect-error The dist server is a plain ES module shared with the run command.
import { startDistServer } from '../serve-dist.mjs'

const CONVERSATIONS = 10_000
const MESSAGES = 200_000
const RUNS = 5
/** In the middle of the texts of one conversation in a hundred: never a title or a preview. */
const SEARCH_WORD = 'zephyrine'
/** In the texts of every other conversation: never a title or a preview. */
const COMMON_WORD = 'saffron'

interface Seed {
  conversations: number
  messages: number
  searchWord: string
  commonWord: string
}

/** The conversations and their messages, as a release before the search index left them, in batches. */
function* historyBatches(seed: Seed): Generator<HistoryBatch> {
  const words = ['river', 'lantern', 'orbit', 'quiet', 'copper', 'meadow', 'signal', 'harbor', 'velvet', 'ember', '模型', '回答']
  const sentence = (n: number) => Array.from({ length: 24 }, (_, index) => words[(n * 7 + index * 3) % words.length]).join(' ')
  const perConversation = seed.messages / seed.conversations
  const start = Date.now() - seed.conversations * 3_600_000
  for (let first = 0; first < seed.conversations; first += 200) {
    const batch: HistoryBatch = { chats: [], messages: [] }
    for (let conversation = first; conversation < Math.min(first + 200, seed.conversations); conversation += 1) {
      const id = `bench-${String(conversation).padStart(5, '0')}`
      const time = start + conversation * 3_600_000
      for (let position = 0; position < perConversation; position += 1) {
        const n = conversation * perConversation + position
        const rare = conversation % 100 === 42 && position === 3 ? ` then ${seed.searchWord} came` : ''
        const hidden = conversation % 2 === 1 && position === 2 ? `${rare} with ${seed.commonWord} inside` : rare
        const content = `${sentence(n)}${hidden} ${sentence(n + 1)}`
        batch.messages.push({
          id: `${id}-${position}`,
          chatId: id,
          content,
          short: content.slice(0, 50),
          role: position % 2 === 0 ? 'user' : 'assistant',
          status: 'completed',
          timestamp: time + position,
        })
      }
      batch.chats.push({
        id,
        short: `Conversation ${conversation}`,
        time,
        updated: time + perConversation,
        lastMsgPreview: 'river lantern orbit...',
        messageCount: perConversation,
        pinned: conversation % 250 === 0,
      })
    }
    yield batch
  }
}

/** Runs in the page: true once the message store says that every stored message is indexed for search. */
async function searchIndexComplete(): Promise<boolean> {
  const opened = indexedDB.open('MessageDatabase')
  const database = await new Promise<IDBDatabase>((resolve, reject) => {
    opened.onsuccess = () => resolve(opened.result)
    opened.onerror = () => reject(opened.error)
  })
  try {
    if (!database.objectStoreNames.contains('searchState')) return false
    const reading = database.transaction('searchState').objectStore('searchState').get('index')
    const state = await new Promise<{ indexedShards: number } | undefined>((resolve, reject) => {
      reading.onsuccess = () => resolve(reading.result)
      reading.onerror = () => reject(reading.error)
    })
    return (state?.indexedShards ?? 0) >= 64
  } finally {
    database.close()
  }
}

/**
 * Waits until the page's message store says that every stored message is indexed. Asked from here rather than
 * through a page-side wait, which takes the pending answer of the asynchronous check for a true one.
 */
async function waitForSearchIndex(page: Page): Promise<void> {
  const deadline = Date.now() + 1_800_000
  while (!(await page.evaluate(searchIndexComplete))) {
    if (Date.now() > deadline) throw new Error('the page did not index the seeded messages in time')
    await new Promise((resolve) => setTimeout(resolve, 1000))
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

/**
 * Types the last letter of the search word into a box holding the rest of it, and times from that key's event to
 * the first frame painted with the results (the spinner gone, the matches listed). The 300 ms pause after the last
 * keystroke is part of what the user waits for.
 */
async function timeSearchKeystroke(page: Page, word: string, expected: number): Promise<number> {
  const search = page.locator('.search-input')
  await search.fill('')
  await page.waitForSelector('.category-header')
  await search.fill(word.slice(0, -1))
  await page.waitForSelector('[data-testid="search-spinner"]', { state: 'detached', timeout: 120_000 })
  const done = page.evaluate(
    (count) =>
      new Promise<number>((resolve) => {
        const input = document.querySelector('.search-input') as HTMLInputElement
        input.addEventListener(
          'keydown',
          (event) => {
            const pressed = event.timeStamp
            // The list draws only the rows near the screen; its height tells how many it lists, one-line rows of
            // 36 px without headers in a search.
            const scroller = document.querySelector('.chat-scroll') as HTMLElement
            const check = () => {
              const settled = !document.querySelector('[data-testid="search-spinner"]') && Math.round(scroller.scrollHeight / 36) === count
              if (settled) requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - pressed)))
              else requestAnimationFrame(check)
            }
            requestAnimationFrame(check)
          },
          { once: true },
        )
      }),
    expected,
  )
  await search.press(word.slice(-1))
  return done
}

/** Prints the figures of the conversation list with a large history. */
export async function measureChatView(): Promise<void> {
  const page = await buildPage()
  const server = await startDistServer({ root: page.folder })
  const browser = await launchBrowser()
  try {
    const tab = await openPageWithDatabases(browser.context, server.url)
    // The page's logs of every listed record would be measured too; a quiet console measures the views.
    await tab.addInitScript(() => {
      console.log = () => {}
    })
    const seed: Seed = { conversations: CONVERSATIONS, messages: MESSAGES, searchWord: SEARCH_WORD, commonWord: COMMON_WORD }
    const seedStart = Date.now()
    await tab.goto(`${server.url}/logo.svg`)
    await storeEarlierHistory(tab, historyBatches(seed))
    // The page upgrades the messages when it first opens them, before it finds the conversation missing.
    await tab.goto(`${server.url}/#/chat/not-there`)
    await tab.waitForFunction(() => location.hash === '#/', undefined, { timeout: 300_000 })
    console.log(`Seeded ${CONVERSATIONS} conversations and ${MESSAGES} messages for the page, and upgraded them, in ${((Date.now() - seedStart) / 1000).toFixed(1)} s`)

    // The searches below measure the index; the page indexes an earlier release's messages after it opens them.
    await waitForSearchIndex(tab)
    console.log(`The page indexed them after ${((Date.now() - seedStart) / 1000).toFixed(1)} s`)
    const rare: number[] = []
    for (let run = 0; run < RUNS; run += 1) rare.push(await timeSearchKeystroke(tab, SEARCH_WORD, Math.ceil(CONVERSATIONS / 100)))
    const common: number[] = []
    for (let run = 0; run < RUNS; run += 1) common.push(await timeSearchKeystroke(tab, COMMON_WORD, CONVERSATIONS / 2))

    const line = (name: string, value: number) => console.log(`  ${name.padEnd(66)} ${value.toFixed(1)}`)
    console.log(`The page with ${CONVERSATIONS} conversations, median of ${RUNS} runs (milliseconds; load average ${loadavg().map((load) => load.toFixed(1)).join(' ')}):`)
    line('last keystroke to results painted, rare word', median(rare))
    line('  of which after the 300 ms pause in typing', median(rare) - 300)
    line(`last keystroke to results painted, word in ${CONVERSATIONS / 2} conversations`, median(common))
    line('  of which after the 300 ms pause in typing', median(common) - 300)
  } finally {
    await browser.close()
    await server.close()
    await page.remove()
  }
}
