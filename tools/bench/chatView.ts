// The conversation list of the built page against a large history, beside the page of the base revision in the
// same run: 10,000 conversations and 200,000 messages stored in Chromium's IndexedDB as a release before the search
// index left them. For each page it prints, from its start after that upgrade: the first hits of a search typed
// while the stored messages are being indexed, painted; when the indexing ended, and the page's longest task and
// longest gap between frames until then (from its start, and from its first rows listed); and, with the index
// built, the time from the last keystroke to the results painted for a rare word, a word in 5,000 conversations'
// messages and a Chinese word inside sentences of 5,000 conversations. Called from the data benchmark
// (npm run bench:data).
import { loadavg } from 'node:os'
import type { BrowserContext, Page } from 'playwright-core'
import { launchBrowser } from '../test-support/browser'
import { searchIndexCompleteAt, storeEarlierHistory, type HistoryBatch } from '../test-support/earlierRelease'
import { checkOutBase } from './baseRevision'
import { buildPage, openPageWithDatabases } from './builtPage'
import { printSideBySide, type Figures } from './sideBySide'
// @ts-expect-error The dist server is a plain ES module shared with the run command.
import { startDistServer } from '../serve-dist.mjs'

const CONVERSATIONS = 10_000
const MESSAGES = 200_000
const RUNS = 5
const SEARCH_DEBOUNCE_MS = 300
/** In the middle of the texts of one conversation in a hundred: never a title or a preview. */
const RARE_WORD = 'zephyrine'
/** In the texts of every other conversation: never a title or a preview. */
const COMMON_WORD = 'saffron'
/** Inside this sentence, in the texts of the same conversations as the common word. */
const CHINESE_WORD = '量子计算'
const CHINESE_SENTENCE = '我们今天讨论量子计算的未来发展'

const conversationId = (conversation: number) => `bench-${String(conversation).padStart(5, '0')}`
const holdsRareWord = (conversation: number) => conversation % 100 === 42
const holdsCommonWords = (conversation: number) => conversation % 2 === 1
const isPinned = (conversation: number) => conversation % 250 === 0
const NEWEST_PINNED = 9_750

/** The conversations and their messages, as a release before the search index left them, in batches. */
export function* historyBatches(): Generator<HistoryBatch> {
  const words = ['river', 'lantern', 'orbit', 'quiet', 'copper', 'meadow', 'signal', 'harbor', 'velvet', 'ember', '模型', '回答']
  const sentence = (n: number) => Array.from({ length: 24 }, (_, index) => words[(n * 7 + index * 3) % words.length]).join(' ')
  const perConversation = MESSAGES / CONVERSATIONS
  const start = Date.now() - CONVERSATIONS * 3_600_000
  for (let first = 0; first < CONVERSATIONS; first += 200) {
    const batch: HistoryBatch = { chats: [], messages: [] }
    for (let conversation = first; conversation < Math.min(first + 200, CONVERSATIONS); conversation += 1) {
      const id = conversationId(conversation)
      const time = start + conversation * 3_600_000
      for (let position = 0; position < perConversation; position += 1) {
        const n = conversation * perConversation + position
        const rare = holdsRareWord(conversation) && position === 3 ? ` then ${RARE_WORD} came` : ''
        const common = holdsCommonWords(conversation) && position === 2 ? ` with ${COMMON_WORD} inside` : ''
        const chinese = holdsCommonWords(conversation) && position === 5 ? ` ${CHINESE_SENTENCE}` : ''
        const content = `${sentence(n)}${rare}${common}${chinese} ${sentence(n + 1)}`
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
        pinned: isPinned(conversation),
      })
    }
    yield batch
  }
}

declare global {
  interface Window {
    /** The page's tasks over 50 ms and its frames, noted from its start by the watcher installed before its scripts. */
    pageWatch?: { longTasks: Array<{ at: number; duration: number }>; frames: number[] }
  }
}

/** Runs before the page's scripts: a quiet console (the page logs every listed record), and the watcher. */
function watchThePage(): void {
  console.log = () => {}
  const watch: NonNullable<Window['pageWatch']> = { longTasks: [], frames: [] }
  window.pageWatch = watch
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) watch.longTasks.push({ at: entry.startTime, duration: entry.duration })
  }).observe({ type: 'longtask', buffered: true })
  const frame = (time: number) => {
    watch.frames.push(time)
    requestAnimationFrame(frame)
  }
  requestAnimationFrame(frame)
}

/** The page's time when every stored message was indexed, asked from here every quarter of a second. */
async function waitForSearchIndex(page: Page): Promise<number> {
  const deadline = Date.now() + 1_800_000
  for (;;) {
    const doneAt = await page.evaluate(searchIndexCompleteAt)
    if (doneAt !== undefined) return doneAt
    if (Date.now() > deadline) throw new Error('the page did not index the seeded messages in time')
    await new Promise((resolve) => setTimeout(resolve, 250))
  }
}

interface Keystroke {
  /** From the last key's event to the first frame painted with hits only. */
  firstHits: number
  /** From the last key's event to the first frame painted with the whole answer: hits only, the spinner gone. */
  wholeAnswer: number
}

/**
 * Types the word into the emptied search box at once (one search, over the whole list) and times, from the input
 * event of its last character, the frames painted with its hits: a frame whose listed rows are all hits, and the
 * first such frame without the spinner. A frame counts as painted once a task has run after its animation frame
 * callback.
 */
async function timeTypedSearch(page: Page, word: string, hits: readonly string[]): Promise<Keystroke> {
  const search = page.locator('.search-input')
  await search.fill('')
  // The whole list again: pinned conversations first, the newest of them at the top.
  await page.waitForFunction((first) => document.querySelector<HTMLElement>('.chat-item')?.dataset.chatId === first, conversationId(NEWEST_PINNED))
  const painted = page.evaluate(
    ({ expected, typed }) =>
      new Promise<{ firstHits: number; wholeAnswer: number }>((resolve) => {
        const hitIds = new Set(expected)
        const input = document.querySelector('.search-input') as HTMLInputElement
        const typedLast = (event: Event) => {
          if (input.value !== typed) return
          input.removeEventListener('input', typedLast)
          const pressed = event.timeStamp
          let firstHits: number | undefined
          const check = () => {
            const rows = [...document.querySelectorAll<HTMLElement>('.chat-item')]
            const onlyHits = rows.length > 0 && rows.every((row) => hitIds.has(row.dataset.chatId ?? ''))
            const searching = document.querySelector('[data-testid="search-spinner"]') !== null
            if (onlyHits && firstHits === undefined) setTimeout(() => (firstHits = performance.now() - pressed))
            if (onlyHits && !searching) {
              setTimeout(() => {
                const wholeAnswer = performance.now() - pressed
                resolve({ firstHits: firstHits ?? wholeAnswer, wholeAnswer })
              })
            } else requestAnimationFrame(check)
          }
          requestAnimationFrame(check)
        }
        input.addEventListener('input', typedLast)
      }),
    { expected: [...hits], typed: word },
  )
  // A failure while typing is the one reported; the page's wait ends with the page.
  painted.catch(() => undefined)
  await search.fill(word.slice(0, -1))
  // Typed, not pressed: a character off the keyboard's layout (a Chinese one) still arrives as input.
  await search.pressSequentially(word.slice(-1))
  return painted
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

/** The page's figures with the history, from its first start after the upgrade. */
async function measurePage(context: BrowserContext, url: string): Promise<Figures> {
  const tab = await openPageWithDatabases(context, url)
  try {
    await tab.addInitScript(watchThePage)
    const seedStart = Date.now()
    await tab.goto(`${url}/logo.svg`)
    await storeEarlierHistory(tab, historyBatches())
    const seeding = (Date.now() - seedStart) / 1000
    const ids = Array.from({ length: CONVERSATIONS }, (_, conversation) => conversation)
    const rareHits = ids.filter(holdsRareWord).map(conversationId)
    const commonHits = ids.filter(holdsCommonWords).map(conversationId)

    await tab.goto(`${url}/#/`)
    await tab.waitForSelector('.chat-item', { timeout: 300_000 })
    const listedAt = await tab.evaluate(() => performance.now())
    const duringIndexing = await timeTypedSearch(tab, RARE_WORD, rareHits)
    const indexedAt = await waitForSearchIndex(tab)
    // From the page's start, and from its first rows on, when what holds the page is the indexing (and the search).
    const pauses = (from: number) =>
      tab.evaluate(
        ({ from, until }) => {
          const { longTasks, frames } = window.pageWatch!
          const watched = frames.filter((time) => time >= from && time <= until)
          return {
            longestTask: Math.max(0, ...longTasks.filter((task) => task.at >= from && task.at <= until).map((task) => task.duration)),
            longestFrameGap: Math.max(0, ...watched.map((time, index) => (index === 0 ? 0 : time - watched[index - 1]))),
          }
        },
        { from, until: indexedAt },
      )
    const fromStart = await pauses(0)
    const fromListed = await pauses(listedAt)

    const typed = async (word: string, hits: readonly string[]) => {
      const samples: Keystroke[] = []
      for (let run = 0; run < RUNS; run += 1) samples.push(await timeTypedSearch(tab, word, hits))
      return { firstHits: median(samples.map((sample) => sample.firstHits)), wholeAnswer: median(samples.map((sample) => sample.wholeAnswer)) }
    }
    const rare = await typed(RARE_WORD, rareHits)
    const common = await typed(COMMON_WORD, commonHits)
    const chinese = await typed(CHINESE_WORD, commonHits)
    return {
      'seeding the history (s)': seeding,
      'during the indexing after the upgrade, rare word typed: first hits painted': duringIndexing.firstHits,
      '  its whole answer painted': duringIndexing.wholeAnswer,
      'indexing done, from the page\'s start (s)': indexedAt / 1000,
      '  longest task of the page until then': fromStart.longestTask,
      '  longest gap between frames until then': fromStart.longestFrameGap,
      '  the same from the first rows listed on: longest task': fromListed.longestTask,
      '    longest gap between frames': fromListed.longestFrameGap,
      [`index built, medians of ${RUNS}: rare word (1 conversation in 100), results painted`]: rare.wholeAnswer,
      [`  a word in ${commonHits.length} conversations' messages, first hits painted`]: common.firstHits,
      '    its whole answer painted ': common.wholeAnswer,
      [`  ${CHINESE_WORD} inside sentences of ${commonHits.length} conversations, first hits painted`]: chinese.firstHits,
      '    its whole answer painted  ': chinese.wholeAnswer,
    }
  } finally {
    await tab.close()
  }
}

/** The figures of one build of the page, in a browser of its own. */
async function measureBuild(sourceRoot?: string): Promise<Figures> {
  const page = await buildPage(sourceRoot)
  const server = await startDistServer({ root: page.folder })
  const browser = await launchBrowser()
  try {
    return await measurePage(browser.context, server.url)
  } finally {
    await browser.close()
    await server.close()
    await page.remove()
  }
}

/** Prints the figures of the conversation list with a large history, beside the base revision's. */
export async function measureChatView(): Promise<void> {
  const base = await checkOutBase()
  try {
    const before = await measureBuild(base.folder)
    const after = await measureBuild()
    console.log(
      `The page with ${CONVERSATIONS} conversations and ${MESSAGES} messages (ms, from the last keystroke; the ${SEARCH_DEBOUNCE_MS} ms pause in typing included), base ${base.revision}, load average ${loadavg()[0].toFixed(1)}:`,
    )
    printSideBySide(before, after)
  } finally {
    await base.remove()
  }
}
