// Long conversations: one stored conversation of 2,000 and one of 10,000 messages (questions, and Markdown answers
// with a heading, a list, code and a table), opened at its address.
//
//   npm run bench:long [-- message counts...]   (the program's figures need the default build)
//
// In the real program under Xvfb, driven through WebKitWebDriver, each count gets a fresh user: it prints the PSS
// of all the program's processes idle on the draft page and with the conversation open (once the page has stopped
// changing), the elements in the page, the time from setting the address to the last message painted, and the
// frame intervals while the list scrolls from its bottom to its top. In headless Chromium, on the message list's
// harness page, it prints the time from the address to the last message painted (storage read included).
//
// The scroll moves the list up by the same distance every frame, so that it crosses the whole conversation in
// about SCROLL_FRAMES frames, as a reader dragging the scroll bar's thumb up does: the longer the conversation,
// the further each frame moves. Targets: at most +100 MiB over idle at 2,000 messages and +150 MiB at 10,000;
// scrolling p99 at most 50 ms and no frame over 100 ms; the last message painted within 300 ms (Chromium).
import { existsSync } from 'node:fs'
import { loadavg } from 'node:os'
import type { Page } from 'playwright-core'
import type { MessagesHarness } from '../test-support/harness-pages/messages/main'
import { startDrivenProgram } from '../test-support/native/drivenProgram'
import { startKeyring } from '../test-support/native/keyring'
import { descendantsOf, waitFor } from '../test-support/native/processes'
import { programPath } from '../test-support/native/program'
import { seedConversation, seededMessageId } from '../test-support/native/seededConversation'
import type { Session } from '../test-support/native/webdriver'
import { launchBrowser } from '../test-support/browser'
import { buildHarness } from '../test-support/harness'
import { openMessagesHarness } from '../test-support/messagesHarness'
import { pssMiB } from './processMemory'
// @ts-expect-error The dist server is a plain ES module shared with the run command.
import { startDistServer } from '../serve-dist.mjs'

declare const messagesHarness: MessagesHarness

const COUNTS = process.argv.length > 2 ? process.argv.slice(2).map(Number) : [2_000, 10_000]
const PROVIDER_KEY = 'custom_Bench_00000000-0000-4000-8000-000000000005'
const SCROLL_FRAMES = 1_500
/** The page counts as settled once its element count has not changed for this long. */
const SETTLED_MS = 3_000
const SETTLE_LIMIT_MS = 300_000
const CHROMIUM_OPENS = 3
const targets = { extraMiB: { 2000: 100, 10000: 150 } as Record<number, number>, p99Ms: 50, longestMs: 100, paintedMs: 300 }

/** About 1 KB of mixed Markdown; `variant` adds paragraphs so that the answers differ in height. */
function answerText(variant: number): string {
  const paragraph = 'Tea is steeped in water just off the boil; **black tea** takes three to five minutes. 绿茶的水温要低一些，大约八十度。\n\n'
  return [
    '## 小节标题\n\n',
    paragraph.repeat(1 + (variant % 4)),
    '- first point with `inline code`\n- second point\n- third point\n\n',
    '```python\nfor cup in range(3):\n    print("steep", cup)\n```\n\n',
    '| tea | minutes | degrees |\n| --- | --- | --- |\n| black | 4 | 95 |\n| green | 2 | 80 |\n\n',
    'That is all.',
  ].join('')
}

const percentile = (values: number[], fraction: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * fraction))] ?? 0
const median = (values: number[]) => percentile(values, 0.5)
const mib = (value: number) => `${value.toFixed(1)} MiB`

function verdict(label: string, value: number, limit: number, unit: string): string {
  const outcome = value <= limit ? 'met' : `missed by ${(value - limit).toFixed(1)} ${unit}`
  return `    ${label}: ${value.toFixed(1)} ${unit} against at most ${limit} ${unit}: ${outcome}`
}

/** Runs in the page: sets the address and answers the milliseconds until the frame that shows the last message is painted. */
const OPEN_SCRIPT = `
  const [address, lastId, done] = arguments
  const started = performance.now()
  const painted = () => requestAnimationFrame(() => setTimeout(() => done(performance.now() - started), 0))
  const waitForLast = () => (document.querySelector('[data-message-id="' + lastId + '"]') ? painted() : requestAnimationFrame(waitForLast))
  location.hash = address
  waitForLast()
`

/** Runs in the page: scrolls the list from its bottom to its top, the same distance every frame, noting each frame's interval. */
const START_SCROLL_SCRIPT = `
  const frames = arguments[0]
  const list = document.querySelector('.msg-list')
  const record = (window.__scrollRecord = { intervals: [], step: list.scrollHeight / frames, done: false })
  let previous
  const tick = (now) => {
    if (previous !== undefined) record.intervals.push(now - previous)
    previous = now
    if (list.scrollTop <= 0 || record.intervals.length > frames * 4) {
      record.done = true
      return
    }
    // Moved between frames, as a scroll by the reader is, so that the next frame starts with its scroll event.
    setTimeout(() => {
      list.scrollTop = Math.max(0, list.scrollTop - record.step)
      requestAnimationFrame(tick)
    }, 0)
  }
  requestAnimationFrame(tick)
`

const elementCount = (session: Session) => session.execute<number>(`return document.getElementsByTagName('*').length`)

/** Waits until the page's element count has stayed the same for SETTLED_MS; answers the count and how long that took. */
async function settledElements(session: Session): Promise<{ elements: number; settledAfterMs: number }> {
  const started = Date.now()
  let elements = await elementCount(session)
  let since = Date.now()
  while (Date.now() - since < SETTLED_MS && Date.now() - started < SETTLE_LIMIT_MS) {
    await new Promise((resolve) => setTimeout(resolve, 500))
    const now = await elementCount(session)
    if (now !== elements) [elements, since] = [now, Date.now()]
  }
  return { elements, settledAfterMs: since - started }
}

async function programPss(driverPid: number): Promise<number> {
  return pssMiB(await descendantsOf(driverPid))
}

async function measureProgram(count: number): Promise<void> {
  const keyring = await startKeyring()
  const program = await startDrivenProgram(undefined, { DBUS_SESSION_BUS_ADDRESS: keyring.address })
  try {
    const session = await program.driver.newSession()
    try {
      const chatId = `bench-long-${count}`
      await seedConversation(session, { chatId, count, answers: [0, 1, 2, 3].map(answerText), providerKey: PROVIDER_KEY })
      await settledElements(session)
      const idle = await programPss(program.driver.pid)
      const idleElements = await elementCount(session)

      const painted = await session.executeAsync<number>(OPEN_SCRIPT, [`#/chat/${chatId}`, seededMessageId(chatId, count - 1)])
      const { elements, settledAfterMs } = await settledElements(session)
      const open = await programPss(program.driver.pid)

      await session.execute(START_SCROLL_SCRIPT, [SCROLL_FRAMES])
      await waitFor('the scroll to the top', async () => ((await session.execute<boolean>('return window.__scrollRecord.done')) ? true : undefined), 30 * 60_000)
      const { intervals, step } = await session.execute<{ intervals: number[]; step: number }>('return window.__scrollRecord')
      const afterScroll = await programPss(program.driver.pid)
      const afterScrollElements = await elementCount(session)

      const still = settledAfterMs >= SETTLE_LIMIT_MS - SETTLED_MS ? ' (still changing when measured)' : ''
      console.log(`  ${count} messages:`)
      console.log(`    PSS idle on the draft page ${mib(idle)} (${idleElements} elements); with the conversation open ${mib(open)}: +${mib(open - idle)}`)
      console.log(`    elements in the page with it open: ${elements}, settled ${(settledAfterMs / 1000).toFixed(1)} s after the address${still}`)
      console.log(`    address to the last message painted: ${painted.toFixed(0)} ms`)
      console.log(
        `    scrolling bottom to top (${intervals.length} frames, ${step.toFixed(0)} px a frame): frame interval median ${median(intervals).toFixed(1)} ms, ` +
          `p99 ${percentile(intervals, 0.99).toFixed(1)} ms, longest ${Math.max(...intervals).toFixed(1)} ms`,
      )
      console.log(`    after the scroll: PSS ${mib(afterScroll)}, ${afterScrollElements} elements`)
      const extra = targets.extraMiB[count]
      if (extra !== undefined) console.log(verdict('memory over idle', open - idle, extra, 'MiB'))
      console.log(verdict('scrolling p99', percentile(intervals, 0.99), targets.p99Ms, 'ms'))
      console.log(verdict('longest frame', Math.max(...intervals), targets.longestMs, 'ms'))
    } finally {
      await session.end()
    }
  } finally {
    await program.stop()
    await keyring.stop()
  }
}

/** The time from the address to the last message painted in headless Chromium, median of a few opens. */
async function measureChromium(page: Page, count: number): Promise<void> {
  const chatId = await page.evaluate((seed) => messagesHarness.seed(seed), { count, answer: answerText(1) })
  const lastId = `${chatId}-${String(count - 1).padStart(5, '0')}`
  const opens: number[] = []
  for (let round = 0; round < CHROMIUM_OPENS; round += 1) {
    await page.evaluate(() => messagesHarness.toDraft())
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)))
    opens.push(
      await page.evaluate(
        ({ id, last }) =>
          new Promise<number>((resolve) => {
            const started = performance.now()
            const painted = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started), 0))
            const waitForLast = () => (document.querySelector(`[data-message-id="${last}"]`) ? painted() : requestAnimationFrame(waitForLast))
            void messagesHarness.open(id)
            waitForLast()
          }),
        { id: chatId, last: lastId },
      ),
    )
  }
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 1000)))
  const elements = await page.evaluate(() => document.getElementsByTagName('*').length)
  console.log(`  ${count} messages: address to the last message painted ${median(opens).toFixed(0)} ms (each: ${opens.map((open) => open.toFixed(0)).join(', ')}); ${elements} elements a second later`)
  if (count === 2_000) console.log(verdict('last message painted', median(opens), targets.paintedMs, 'ms'))
}

async function main(): Promise<void> {
  console.log(`Long conversations (load average ${loadavg().map((load) => load.toFixed(1)).join(' ')})`)
  console.log('')
  console.log('Headless Chromium, the message list harness:')
  const harness = await buildHarness('messages', { production: true })
  const server = await startDistServer({ root: harness.folder })
  const browser = await launchBrowser()
  try {
    for (const count of COUNTS) {
      const page = await openMessagesHarness(browser.context, `${server.url}/index.html`, { baseUrl: 'http://127.0.0.1:9/v1', apiKey: 'sk-bench', model: 'bench-model' })
      await page.evaluate(() => {
        console.log = () => {}
      })
      await measureChromium(page, count)
      await page.close()
    }
  } finally {
    await browser.close()
    await server.close()
    await harness.remove()
  }

  console.log('')
  if (!existsSync(programPath)) {
    console.log(`The real program is not built (${programPath}); its figures are left out.`)
    return
  }
  console.log(`The real program under Xvfb (${programPath}):`)
  for (const count of COUNTS) await measureProgram(count)
}

await main()
