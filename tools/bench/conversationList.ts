// The conversation list of the built page in Chromium with a long history, beside the pages of base revisions in
// the same run: 10,000 and 50,000 conversations of one question and answer each. For each page it prints the time
// from the page's start to the first rows painted, and the part of it after the page's first paint; from then until
// 10 s after the start, the longest gap between painted frames and the longest task; the longest gap between painted
// frames while the whole list is scrolled with the mouse wheel; and the most list elements at once. Called from the
// data benchmark (npm run bench:data), or alone: npm run bench:list.
import { loadavg } from 'node:os'
import type { Page } from 'playwright-core'
import { launchBrowser } from '../test-support/browser'
import { baseRevisions } from './baseRevision'
import { buildBasePage, buildPage, openPageWithDatabases, type BuiltPage } from './builtPage'
// @ts-expect-error The dist server is a plain ES module shared with the run command.
import { startDistServer } from '../serve-dist.mjs'

/** The histories measured; BENCH_LIST_SIZES ("10000,50000") replaces them. */
export const SIZES = (process.env.BENCH_LIST_SIZES ?? '10000,50000').split(',').map(Number)
/** Page loads, and passes scrolling the list, per page and size; the medians are printed. */
const RUNS = 3
const WATCHED_MS = 10_000

type NamedPage = BuiltPage & { name: string }

interface LoadFigures {
  firstRows: number
  firstPaint: number
  longestFrameGap: number
  longestTask: number
}

interface ScrollFigures {
  longestFrame: number
  longestTask: number
  mostElements: number
  reachedEnd: boolean
}

declare global {
  interface Window {
    /** Notes of the load, written by the watcher installed before the page's scripts. */
    listWatch?: { firstRowsAt?: number; longestFrameGap: number; longestTask: number; done: boolean }
    /** Notes of the frames painted while the list is scrolled, written by `startFrameWatch`. */
    frameWatch?: Omit<ScrollFigures, 'reachedEnd'> & { scrolls: number; stop(): void }
  }
}

/**
 * Runs on a document of the page's origin, after the page's first start made its databases: the conversations from
 * `from` up to `to` of a history of `conversations`, each with one question and its answer, in large batches.
 */
export async function seedHistory(conversations: number, from = 0, to = conversations): Promise<void> {
  const opened = (name: string) =>
    new Promise<IDBDatabase>((resolve, reject) => {
      const opening = indexedDB.open(name)
      opening.onsuccess = () => resolve(opening.result)
      opening.onerror = () => reject(opening.error)
    })
  const finished = (transaction: IDBTransaction) =>
    new Promise<void>((resolve, reject) => {
      transaction.oncomplete = () => resolve()
      transaction.onerror = () => reject(transaction.error)
    })
  const [chats, messages] = await Promise.all([opened('ChatDatabase'), opened('MessageDatabase')])
  const start = Date.now() - conversations * 600_000
  for (let first = from; first < to; first += 1000) {
    const chatWrites = chats.transaction('chats', 'readwrite')
    const messageWrites = messages.transaction('messages', 'readwrite')
    for (let conversation = first; conversation < Math.min(first + 1000, to); conversation += 1) {
      const id = `bench-${String(conversation).padStart(6, '0')}`
      const time = start + conversation * 600_000
      const question = `Question ${conversation}: how do rivers carve lanterns of copper in the quiet meadow?`
      const answer = `Answer ${conversation}: the signal from the harbor is velvet ember, and the orbit stays quiet.`
      const store = messageWrites.objectStore('messages')
      store.put({ id: `${id}-q`, chatId: id, content: question, short: `${question.slice(0, 50)}...`, role: 'user', status: 'completed', timestamp: time })
      store.put({ id: `${id}-a`, chatId: id, content: answer, short: `${answer.slice(0, 50)}...`, role: 'assistant', status: 'completed', timestamp: time + 1 })
      chatWrites.objectStore('chats').put({ id, short: `Conversation ${conversation}`, time, updated: time + 1, lastMsgPreview: `${answer.slice(0, 20)}...`, messageCount: 2, pinned: conversation % 1000 === 0 })
    }
    await Promise.all([finished(chatWrites), finished(messageWrites)])
  }
  chats.close()
  messages.close()
}

/**
 * Installed before the page's scripts: notes when the first frame with a listed conversation has been painted,
 * and from then until 10 s after the start, the longest gap between painted frames and the longest task.
 */
function watchLoad(watchedMs: number): void {
  const watch = { longestFrameGap: 0, longestTask: 0, done: false } as NonNullable<Window['listWatch']>
  window.listWatch = watch
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      const after = watch.firstRowsAt !== undefined && entry.startTime + entry.duration > watch.firstRowsAt
      if (after && entry.startTime < watchedMs) watch.longestTask = Math.max(watch.longestTask, entry.duration)
    }
  }).observe({ type: 'longtask' })
  let last: number | undefined
  const frame = (now: number) => {
    if (last !== undefined) watch.longestFrameGap = Math.max(watch.longestFrameGap, now - last)
    if (watch.firstRowsAt !== undefined) last = now
    else if (document.querySelector('.chat-item')) setTimeout(() => (watch.firstRowsAt ??= performance.now()))
    if (now < watchedMs) requestAnimationFrame(frame)
    else watch.done = true
  }
  requestAnimationFrame(frame)
}

/**
 * Runs in the page: puts the list at its top, then notes each painted frame until `stopFrameWatch`: the longest
 * gap between frames, the longest task, the most list elements at once, and how often the list scrolled. Nothing
 * here reads layout, so the frames are the ones the page would paint for a person scrolling.
 */
export async function startFrameWatch(): Promise<number> {
  const scroller = document.querySelector('.chat-scroll') as HTMLElement
  const list = document.querySelector('[data-testid="chat-list"]') as HTMLElement
  scroller.scrollTop = 0
  const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve))
  await nextFrame()
  let running = true
  const watch: NonNullable<Window['frameWatch']> = { longestFrame: 0, longestTask: 0, mostElements: 0, scrolls: 0, stop: () => (running = false) }
  window.frameWatch = watch
  const tasks = new PerformanceObserver((entries) => {
    for (const entry of entries.getEntries()) watch.longestTask = Math.max(watch.longestTask, entry.duration)
  })
  tasks.observe({ type: 'longtask' })
  const scrolled = () => (watch.scrolls += 1)
  scroller.addEventListener('scroll', scrolled, { passive: true })
  let last = await nextFrame()
  const frame = (now: number) => {
    watch.longestFrame = Math.max(watch.longestFrame, now - last)
    watch.mostElements = Math.max(watch.mostElements, list.getElementsByTagName('*').length)
    last = now
    if (running) requestAnimationFrame(frame)
    else {
      tasks.disconnect()
      scroller.removeEventListener('scroll', scrolled)
    }
  }
  requestAnimationFrame(frame)
  return scroller.clientHeight
}

/**
 * Scrolls the whole list with the mouse wheel, a screen per step, each step once the last one has been painted, as a
 * person flinging through it does; the end is where a few steps in a row no longer scroll the list.
 */
async function scrollWholeList(tab: Page): Promise<ScrollFigures> {
  const box = await tab.locator('.chat-scroll').boundingBox()
  if (!box) throw new Error('the list is not on screen')
  const screen = await tab.evaluate(startFrameWatch)
  await tab.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
  const scrolls = () => tab.evaluate(() => window.frameWatch?.scrolls)
  let still = 0
  while (still < 5) {
    const before = await scrolls()
    await tab.mouse.wheel(0, screen)
    await tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
    still = (await scrolls()) === before ? still + 1 : 0
  }
  await tab.waitForTimeout(100)
  return tab.evaluate(() => {
    const { longestFrame, longestTask, mostElements, stop } = window.frameWatch as NonNullable<Window['frameWatch']>
    stop()
    const titles = [...document.querySelectorAll('[data-testid="chat-list"] .chat-item')].map((row) => row.textContent?.trim())
    return { longestFrame, longestTask, mostElements, reachedEnd: titles.at(-1) === 'Conversation 1' }
  })
}

async function timeLoad(tab: Page, url: string): Promise<LoadFigures> {
  await tab.goto(url)
  await tab.waitForFunction(() => window.listWatch?.done === true && window.listWatch.firstRowsAt !== undefined, undefined, { timeout: 600_000 })
  return tab.evaluate(() => {
    const watch = window.listWatch as NonNullable<Window['listWatch']>
    const firstPaint = performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? Number.NaN
    return { firstRows: watch.firstRowsAt as number, firstPaint, longestFrameGap: watch.longestFrameGap, longestTask: watch.longestTask }
  })
}

export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

/** The figures of one page with one history, in a fresh browser profile. */
async function measurePage(page: NamedPage, conversations: number): Promise<Record<string, number | string>> {
  const server = await startDistServer({ root: page.folder })
  const browser = await launchBrowser()
  try {
    const tab = await openPageWithDatabases(browser.context, server.url)
    await tab.goto(`${server.url}/logo.svg`)
    await tab.evaluate(seedHistory, conversations)
    // The page's logs of every listed record would be measured too; a quiet console measures the views.
    await tab.addInitScript(() => {
      console.log = () => {}
    })
    await tab.addInitScript(watchLoad, WATCHED_MS)
    const loads: LoadFigures[] = []
    for (let run = 0; run < RUNS; run += 1) loads.push(await timeLoad(tab, `${server.url}/`))
    // The longest frame of one pass is at the mercy of the machine's other work; the median of passes is not.
    const scrolls: ScrollFigures[] = []
    for (let run = 0; run < RUNS; run += 1) scrolls.push(await scrollWholeList(tab))
    return {
      'page start to the first rows painted': median(loads.map((load) => load.firstRows)),
      // Loading and compiling the page's script comes first and swings with the machine's load; the list's own
      // share is what follows the page's first paint.
      '  of which after the first paint (the frame without rows)': median(loads.map((load) => load.firstRows - load.firstPaint)),
      'then until 10 s: longest gap between painted frames': median(loads.map((load) => load.longestFrameGap)),
      '  longest task': median(loads.map((load) => load.longestTask)),
      'scrolling the whole list with the wheel, a screen per frame: longest frame': median(scrolls.map((scroll) => scroll.longestFrame)),
      '  longest task meanwhile': median(scrolls.map((scroll) => scroll.longestTask)),
      'list elements, most at once': Math.max(...scrolls.map((scroll) => scroll.mostElements)),
      '  the end of the list reached (the oldest conversation drawn)': scrolls.every((scroll) => scroll.reachedEnd) ? 'yes' : 'no',
    }
  } finally {
    await browser.close()
    await server.close()
  }
}

export function printSideBySide(title: string, columns: Array<{ name: string; figures: Record<string, number | string> }>): void {
  console.log(title)
  console.log(`  ${''.padEnd(64)} ${columns.map((column) => column.name.padStart(14)).join(' ')}`)
  const names = new Set(columns.flatMap((column) => Object.keys(column.figures)))
  for (const name of names) {
    const values = columns.map((column) => {
      const value = column.figures[name] ?? '-'
      return (typeof value === 'number' ? value.toFixed(value >= 100 ? 0 : 1) : value).padStart(14)
    })
    console.log(`  ${name.padEnd(64)} ${values.join(' ')}`)
  }
}

/** Prints the figures of the conversation list with long histories, the base revision's page beside this one. */
export async function measureConversationList(): Promise<void> {
  const pages: NamedPage[] = []
  for (const revision of baseRevisions()) pages.push(await buildBasePage(revision))
  pages.push({ name: 'this branch', ...(await buildPage()) })
  try {
    for (const conversations of SIZES) {
      const columns = []
      for (const page of pages) {
        // A page that never lists the history within the wait is a figure too, not the end of the benchmark.
        const figures = await measurePage(page, conversations).catch((error: Error) => ({ 'page start to the first rows painted': `failed: ${error.name}` }))
        columns.push({ name: page.name, figures })
      }
      const load = loadavg()
        .map((value) => value.toFixed(1))
        .join(' ')
      printSideBySide(`The conversation list with ${conversations} conversations of one question and answer, in Chromium (ms; medians of ${RUNS} loads and of ${RUNS} scrolls; load average ${load}):`, columns)
    }
  } finally {
    await Promise.all(pages.map((page) => page.remove()))
  }
}
