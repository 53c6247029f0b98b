// Streaming benchmark: answers of growing length stream from the provider emulator into headless Chromium, and the
// page's own cost per streamed piece is printed; then the same answers stream into the real program under Xvfb
// (streamProgram.ts). Run: npx vite-node tools/bench/stream.ts; BENCH_STREAM_PARTS (a comma-separated list of
// pipeline, view, hostile, program) runs only those parts, and BENCH_HOSTILE_CASES (their numbers, from 1)
// only those hostile answers. BENCH_BASE_REVISION (a commit) measures that revision's page beside this one's, and
// its program, built in a temporary copy of its tree (source /work/ccache-env.sh or the like first for a compiler
// cache), beside this checkout's build/paldrix.
//
// Each measurement is one function that takes the shared bench context and prints its own table: the pipeline
// alone, the message list on screen, and the hostile answers (bursts, huge and deeply nested content) with the
// longest stall of the page's thread. Opening a long stored conversation is longConversation.ts's.
import type { CDPSession, Page } from 'playwright-core'
import { startProviderEmulator, type ProviderEmulator } from '../provider-emulator/index.mjs'
import type { ChatHarness } from '../test-support/harness-pages/chat/main'
import type { MessagesHarness } from '../test-support/harness-pages/messages/main'
import { launchBrowser, type TestBrowser } from '../test-support/browser'
import { formatStall, hostileAnswers, START_STALL_WATCH, TAKE_STALL, type HostileAnswer } from './hostileAnswers'
import { buildHarness, type BuiltHarness } from '../test-support/harness'
import { openMessagesHarness } from '../test-support/messagesHarness'
import { buildBaseProgram, checkOutBase } from './baseRevision'
import { measureProgramStreaming } from './streamProgram'
// @ts-expect-error The dist server is a plain ES module shared with the run command.
import { startDistServer } from '../serve-dist.mjs'

declare const chatHarness: ChatHarness
declare const messagesHarness: MessagesHarness

const API_KEY = 'sk-bench'
const MODEL = 'bench-model'
const PIECE_LENGTH = 20
/**
 * The emulator waits this long before each piece, so that pieces reach the page one or a few per network read, as
 * they do from a provider; answers sent all at once are the hostile answers' bursts.
 */
const PIECE_DELAY_MS = 1
const ANSWER_SIZES_KB = [10, 50, 200]
/** Cross-origin isolation gives the page's timers 5 µs steps instead of 100 µs. */
const ISOLATION_HEADERS = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' }

interface BenchContext {
  browser: TestBrowser
  emulator: ProviderEmulator
  /** The address of a built harness page, by harness name; of the base revision's page with `base`. */
  harnessUrl(name: 'chat' | 'messages', base?: boolean): Promise<string>
  /** The pages measured side by side: this checkout's, and the base revision's when BENCH_BASE_REVISION names one. */
  pages: { label: string; base: boolean }[]
}

/** One block of the mixed Markdown that the answers are made of. */
const MARKDOWN_BLOCK = [
  '## 小节标题\n\n',
  'Tea is steeped in water just off the boil; **black tea** takes three to five minutes. ',
  '绿茶的水温要低一些，大约八十度。\n\n',
  '- first point with `inline code`\n- second point\n\n',
  '```python\nfor cup in range(3):\n    print("steep", cup)\n```\n\n',
].join('')

/** Mixed Markdown of the given size, cut into pieces of PIECE_LENGTH characters (or as many as asked). */
function answerPieces(kilobytes: number, pieceLength = PIECE_LENGTH): string[] {
  const block = MARKDOWN_BLOCK
  const size = kilobytes * 1024
  const text = block.repeat(Math.ceil(size / block.length)).slice(0, size)
  const pieces: string[] = []
  for (let start = 0; start < text.length; start += pieceLength) pieces.push(text.slice(start, start + pieceLength))
  return pieces
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)] ?? 0
}

function mean(values: number[]): number {
  return values.length === 0 ? 0 : values.reduce((sum, value) => sum + value, 0) / values.length
}

async function mainThreadTime(session: CDPSession): Promise<number> {
  const { metrics } = await session.send('Performance.getMetrics')
  return (metrics.find((metric) => metric.name === 'TaskDuration')?.value ?? 0) * 1000
}

/** Opens the chat harness on empty storage with the emulator as its provider. */
async function openChatHarness(context: BenchContext): Promise<Page> {
  const page = await context.browser.context.newPage()
  await page.goto(await context.harnessUrl('chat'))
  await page.waitForFunction(() => 'chatHarness' in window)
  // The services log every stored message; keep the console quiet so the figures measure the page.
  await page.evaluate(() => {
    console.log = () => {}
  })
  await page.evaluate((setup) => chatHarness.configure(setup).then(() => undefined), {
    baseUrl: context.emulator.baseUrls.openai,
    apiKey: API_KEY,
    model: MODEL,
  })
  return page
}

/** Streams one answer into a new conversation; answers the per-piece pipeline times and the page's main-thread time. */
async function streamAnswer(page: Page, cdp: CDPSession, emulator: ProviderEmulator, pieces: string[]) {
  await page.evaluate(() => chatHarness.toDraft())
  await page.evaluate(() => chatHarness.takePipelineSamples())
  emulator.script({ pieces, delayMs: PIECE_DELAY_MS })
  const mainThreadBefore = await mainThreadTime(cdp)
  const sent = await page.evaluate(() => chatHarness.send('Tell me about tea.', false))
  if (!sent.success) throw new Error(sent.error)
  const chatId = await page.evaluate(() => chatHarness.currentChatId())
  await page.waitForFunction((id) => !chatHarness.isBusy(id), chatId, { timeout: 120_000, polling: 50 })
  const mainThreadMilliseconds = (await mainThreadTime(cdp)) - mainThreadBefore
  const samples = await page.evaluate(() => chatHarness.takePipelineSamples())
  const [, answer] = await page.evaluate((id) => chatHarness.stored(id), chatId)
  if (answer?.status !== 'completed' || samples.length !== pieces.length) throw new Error(`the ${pieces.length}-piece answer did not stream whole`)
  return { samples, mainThreadMilliseconds }
}

/**
 * The page's own cost per streamed piece in the pipeline alone: the think-tag splitter, the update built from it
 * and its merge into the message store, with no view bound. Target: flat in the answer's length, under 1 ms at
 * 200 KB. Beside it, the page's whole main-thread time per piece: reading and parsing the stream, storing, and
 * everything else the page did meanwhile.
 */
async function measurePipelineCost(context: BenchContext): Promise<void> {
  const page = await openChatHarness(context)
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Performance.enable')
  const isolated = await page.evaluate(() => crossOriginIsolated)
  await streamAnswer(page, cdp, context.emulator, answerPieces(10)) // warm-up: compiled code, opened databases

  console.log(`Pipeline cost per streamed piece of ${PIECE_LENGTH} characters (splitter + store update, no view)`)
  console.log(`timer steps: ${isolated ? '5 µs (cross-origin isolated)' : '100 µs'}; times in milliseconds`)
  console.log(`  ${'answer'.padEnd(8)}${'pieces'.padStart(8)}${'mean'.padStart(10)}${'median'.padStart(10)}${'first 10%'.padStart(12)}${'last 10%'.padStart(11)}${'max'.padStart(9)}${'page total'.padStart(13)}`)
  for (const kilobytes of ANSWER_SIZES_KB) {
    const pieces = answerPieces(kilobytes)
    const { samples, mainThreadMilliseconds } = await streamAnswer(page, cdp, context.emulator, pieces)
    const tenth = Math.max(1, Math.floor(samples.length / 10))
    const row = [
      mean(samples),
      median(samples),
      mean(samples.slice(0, tenth)),
      mean(samples.slice(-tenth)),
      Math.max(...samples),
      mainThreadMilliseconds / samples.length,
    ]
    const widths = [10, 10, 12, 11, 9, 13]
    console.log(`  ${`${kilobytes} KB`.padEnd(8)}${String(samples.length).padStart(8)}${row.map((value, index) => value.toFixed(4).padStart(widths[index])).join('')}`)
  }
  await page.close()
}

const EARLIER_MESSAGE_COUNTS = [0, 500]
/**
 * With the list on screen, pieces come at most this often (125 a second, faster than providers send them), so
 * that the page is not flooded: a flooded page gets many pieces per network read, and the client library's
 * stream reader then spends its time copying reads, which says nothing about the view.
 */
const VIEW_PIECE_DELAY_MS = 8
/** Each stored answer of the seeded conversations: about 1 KB of the same mixed Markdown. */
const STORED_ANSWER_TEXT = MARKDOWN_BLOCK.repeat(4)

function percentile(values: number[], fraction: number): number {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * fraction))] ?? 0
}

/** Opens the message list harness on empty storage with the emulator as its provider, its console quiet. */
async function openQuietMessagesHarness(context: BenchContext, base = false): Promise<Page> {
  const page = await openMessagesHarness(context.browser.context, await context.harnessUrl('messages', base), {
    baseUrl: context.emulator.baseUrls.openai,
    apiKey: API_KEY,
    model: MODEL,
  })
  await page.evaluate(() => {
    console.log = () => {}
  })
  return page
}

/** Waits until the last message of the conversation on screen is drawn and a frame has been painted. */
async function lastDrawn(page: Page, chatId: string, count: number): Promise<void> {
  const lastId = `${chatId}-${String(count - 1).padStart(5, '0')}`
  await page.waitForSelector(`[data-message-id="${lastId}"]`, { timeout: 120_000 })
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))))
}

/** Waits until the conversation on screen shows at least `count` messages and a frame has been painted. */
async function allDrawn(page: Page, count: number): Promise<void> {
  await page.waitForFunction((expected) => document.querySelectorAll('.message-container').length >= expected, count, { timeout: 120_000, polling: 100 })
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))))
}

/** Streams one answer into the conversation on screen (a new one from the draft); answers the per-piece samples. */
async function streamIntoList(page: Page, emulator: ProviderEmulator, pieces: string[], fromDraft: boolean) {
  if (fromDraft) await page.evaluate(() => messagesHarness.toDraft())
  await page.evaluate(() => messagesHarness.timer.take())
  emulator.script({ pieces, delayMs: VIEW_PIECE_DELAY_MS })
  const sent = await page.evaluate(() => messagesHarness.send('Tell me about tea.'))
  if (!sent.success) throw new Error(sent.error)
  const chatId = await page.evaluate(() => messagesHarness.currentChatId())
  await page.waitForFunction((id) => !messagesHarness.isBusy(id), chatId, { timeout: 300_000, polling: 100 })
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))))
  // The last sample is the empty piece fed once the stream ended.
  return page.evaluate(() => messagesHarness.timer.take())
}

/**
 * The page's cost per streamed piece with the message list on screen: from the piece's arrival in the page
 * through the store, the view update and the list's scroll to the frame that paints it. Target: under 8 ms at
 * 200 KB, flat in the answer's length, with 0 and with 500 earlier messages in the conversation.
 */
async function measureViewCost(context: BenchContext): Promise<void> {
  console.log('')
  console.log(`View cost per streamed piece of ${PIECE_LENGTH} characters (arrival to painted frame, message list on screen)`)
  console.log('cost: main-thread work of the piece and its share of the frame that painted it; latency: arrival to that paint')
  console.log(`  ${'page'.padEnd(9)}${'earlier'.padEnd(9)}${'answer'.padEnd(8)}${'pieces'.padStart(8)}${'median'.padStart(9)}${'p90'.padStart(8)}${'first 10%'.padStart(11)}${'last 10%'.padStart(10)}${'latency'.padStart(9)}`)
  for (const earlier of EARLIER_MESSAGE_COUNTS) {
    for (const variant of context.pages) {
    const page = await openQuietMessagesHarness(context, variant.base)
    if (earlier > 0) {
      const chatId = await page.evaluate((seed) => messagesHarness.seed(seed), { count: earlier, answer: STORED_ANSWER_TEXT })
      await page.evaluate((id) => messagesHarness.open(id), chatId)
      await lastDrawn(page, chatId, earlier)
    }
    await streamIntoList(page, context.emulator, answerPieces(10), earlier === 0) // warm-up
    for (const kilobytes of ANSWER_SIZES_KB) {
      const samples = await streamIntoList(page, context.emulator, answerPieces(kilobytes), earlier === 0)
      const costs = samples.map((sample) => sample.cost)
      const tenth = Math.max(1, Math.floor(costs.length / 10))
      const figures = [median(costs), percentile(costs, 0.9), median(costs.slice(0, tenth)), median(costs.slice(-tenth)), median(samples.map((sample) => sample.latency))]
      const widths = [9, 8, 11, 10, 9]
      console.log(`  ${variant.label.padEnd(9)}${String(earlier).padEnd(9)}${`${kilobytes} KB`.padEnd(8)}${String(samples.length).padStart(8)}${figures.map((value, index) => value.toFixed(2).padStart(widths[index])).join('')}`)
    }
    await page.close()
    }
  }
}

const inPage = (script: string) => `(() => { ${script} })()`

/** Streams one hostile answer into the list on screen and opens its conversation again; answers both stalls. */
async function streamHostileAnswer(page: Page, emulator: ProviderEmulator, answer: HostileAnswer) {
  await page.evaluate(() => messagesHarness.toDraft())
  await page.evaluate(inPage(START_STALL_WATCH))
  emulator.script({ ...answer.reply })
  const sent = await page.evaluate(() => messagesHarness.send('Tell me about tea.'))
  if (!sent.success) throw new Error(sent.error)
  const chatId = await page.evaluate(() => messagesHarness.currentChatId())
  await page.waitForFunction((id) => !messagesHarness.isBusy(id), chatId, { timeout: 600_000, polling: 100 })
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)))
  const streaming = await page.evaluate<number>(inPage(TAKE_STALL))

  await page.evaluate(() => messagesHarness.toDraft())
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)))
  await page.evaluate(inPage(START_STALL_WATCH))
  await page.evaluate((id) => messagesHarness.open(id), chatId)
  await allDrawn(page, 2)
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)))
  const reopening = await page.evaluate<number>(inPage(TAKE_STALL))
  return { streaming, reopening }
}

/** The hostile answers that BENCH_HOSTILE_CASES names by number (from 1), or all of them. */
function chosenHostileAnswers(): HostileAnswer[] {
  const chosen = process.env.BENCH_HOSTILE_CASES?.split(',').map(Number)
  return hostileAnswers(answerPieces).filter((_, index) => !chosen || chosen.includes(index + 1))
}

/** Streams one hostile answer with no view bound: the stream's reading, splitting and storing alone. */
async function streamHostileAnswerUnseen(page: Page, emulator: ProviderEmulator, answer: HostileAnswer): Promise<number> {
  await page.evaluate(() => chatHarness.toDraft())
  await page.evaluate(inPage(START_STALL_WATCH))
  emulator.script({ ...answer.reply })
  const sent = await page.evaluate(() => chatHarness.send('Tell me about tea.', false))
  if (!sent.success) throw new Error(sent.error)
  const chatId = await page.evaluate(() => chatHarness.currentChatId())
  await page.waitForFunction((id) => !chatHarness.isBusy(id), chatId, { timeout: 600_000, polling: 100 })
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)))
  return page.evaluate<number>(inPage(TAKE_STALL))
}

/** Runs one measurement on a page of its own, which is closed afterwards; a failure is answered as its text. */
async function onOwnPage<T>(open: () => Promise<Page>, measure: (page: Page) => Promise<T>): Promise<T | string> {
  const page = await open()
  try {
    return await measure(page)
  } catch (error) {
    return `failed: ${(error as Error).message.split('\n')[0]}`
  } finally {
    await page.close()
  }
}

/**
 * The hostile answers: the longest time the page's thread did not run while each streamed with no view (the
 * stream's reading, splitting and storing alone) and with the message list on screen, and while its stored
 * conversation was opened again. Target: no stall over 100 ms.
 */
async function measureHostileAnswers(context: BenchContext): Promise<void> {
  console.log('')
  console.log('Hostile answers: longest main-thread stall')
  console.log(`  ${'answer'.padEnd(40)}${'page'.padEnd(9)}${'no view'.padStart(11)}${'streaming'.padStart(11)}${'reopening'.padStart(11)}`)
  for (const answer of chosenHostileAnswers()) {
    const unseen = await onOwnPage(() => openChatHarness(context), (page) => streamHostileAnswerUnseen(page, context.emulator, answer))
    for (const variant of context.pages) {
      const seen = await onOwnPage(() => openQuietMessagesHarness(context, variant.base), (page) => streamHostileAnswer(page, context.emulator, answer))
      const figure = (value: number | string | undefined) => (typeof value === 'string' ? value : formatStall(value)).padStart(11)
      const [streaming, reopening] = typeof seen === 'string' ? [seen, undefined] : [seen.streaming, seen.reopening]
      console.log(`  ${answer.label.padEnd(40)}${variant.label.padEnd(9)}${figure(unseen)}${figure(streaming)}${figure(reopening)}`)
    }
  }
}

async function main(): Promise<void> {
  const harnesses = new Map<string, { built: BuiltHarness; server: { url: string; close(): Promise<void> } }>()
  const emulator = await startProviderEmulator({ apiKey: API_KEY })
  const browser = await launchBrowser()
  const base = process.env.BENCH_BASE_REVISION ? await checkOutBase() : undefined
  const context: BenchContext = {
    browser,
    emulator,
    pages: [{ label: 'this', base: false }, ...(base ? [{ label: base.revision, base: true }] : [])],
    async harnessUrl(name, fromBase = false) {
      const key = `${name}${fromBase ? ' base' : ''}`
      let entry = harnesses.get(key)
      if (!entry) {
        const built = await buildHarness(name, { production: true, sourceRoot: fromBase ? base?.folder : undefined })
        entry = { built, server: await startDistServer({ root: built.folder, headers: ISOLATION_HEADERS }) }
        harnesses.set(key, entry)
      }
      return `${entry.server.url}/index.html`
    },
  }
  try {
    const only = process.env.BENCH_STREAM_PARTS?.split(',')
    const runs = (part: string) => !only || only.includes(part)
    if (runs('pipeline')) await measurePipelineCost(context)
    if (runs('view')) await measureViewCost(context)
    if (runs('hostile')) await measureHostileAnswers(context)
    if (runs('program')) {
      const baseProgram = base ? await buildBaseProgram() : undefined
      try {
        await measureProgramStreaming(
          {
            emulator,
            apiKey: API_KEY,
            model: MODEL,
            answers: ANSWER_SIZES_KB.map((kilobytes) => ({ label: `${kilobytes} KB`, pieces: answerPieces(kilobytes) })),
            pieceDelayMs: VIEW_PIECE_DELAY_MS,
            hostileAnswers: chosenHostileAnswers(),
          },
          baseProgram && { label: baseProgram.revision, program: baseProgram.program },
        )
      } finally {
        await baseProgram?.remove()
      }
    }
  } finally {
    await browser.close()
    await emulator.close()
    for (const { built, server } of harnesses.values()) {
      await server.close()
      await built.remove()
    }
    await base?.remove()
  }
}

await main()
