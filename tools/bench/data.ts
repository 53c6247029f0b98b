// Data-layer benchmark: with 10,000 conversations and 200,000 messages, then 50,000 conversations and 1,000,000
// messages, stored in Chromium's IndexedDB as a release before the word index left them, prints the median time
// of the operations the conversation list runs against a large history: the first search while the stored
// messages are being indexed (until its first hits and until its whole answer), searches once they are (a Latin
// word and a Chinese word inside sentences), listing the conversations, inserting a message, a 1 MB answer of
// random Chinese characters saved while it streams (with the page's longest task and how far its script heap
// grew); and the memory the search holds. Every figure is measured with
// the page as it was at the base revision (BENCH_BASE_REVISION, by default where this branch left main) and with
// this checkout, under the same conditions, and printed side by side. Then the conversation list of the page
// itself: its search (chatView.ts), and its drawing and scrolling (conversationList.ts); and the real program indexing
// the page's history (indexingProgram.ts).
// Run: npm run bench:data
import { loadavg } from 'node:os'
import type { Page } from 'playwright-core'
import { buildHarness } from '../test-support/harness'
import type { DataHarness } from '../test-support/harness-pages/data/main'
import { launchBrowser, type TestBrowser } from '../test-support/browser'
import { checkOutBase } from './baseRevision'
import { measureChatView } from './chatView'
import { measureConversationList } from './conversationList'
import { measureIndexingProgram } from './indexingProgram'
import { printSideBySide, type Figures } from './sideBySide'
// @ts-expect-error The dist server is a plain ES module shared with the run command.
import { startDistServer } from '../serve-dist.mjs'

declare const dataHarness: DataHarness

/** The histories measured; BENCH_DATA_SIZES ("conversations:messages,...") replaces them for a quick look. */
const SIZES = (process.env.BENCH_DATA_SIZES ?? '10000:200000,50000:1000000').split(',').map((size) => {
  const [conversations, messages] = size.split(':').map(Number)
  return { conversations, messages }
})
const LARGE_CONVERSATION = 2_000
const RUNS = 5
const SEARCH_DEBOUNCE_MS = 300
const FIRST_SCREEN_ROWS = 50
/** Conversations whose messages (never a title or preview) hold the common word, and the Chinese sentence. */
const COMMON_WORD_CONVERSATIONS = 5_000
/** Code units of the streamed answer of random Chinese characters, and the partial saves it is stored in. */
const LARGE_ANSWER_LENGTH = 1_000_000
const LARGE_ANSWER_SAVES = 10

interface Setup {
  conversations: number
  messages: number
  largeMessages: number
  /** In one message of one conversation in a thousand: never a title, preview or `short`. */
  rareWord: string
  /** In one message of each of 5,000 conversations: never a title, preview or `short`. */
  commonWord: string
  /** Inside a Chinese sentence in one message of each of the common word's conversations. */
  chineseWord: string
  commonConversations: number
  commonEvery: number
  firstScreenRows: number
  /** In every conversation's messages, and in their previews. */
  everywhereWord: string
  cjkCharacter: string
  absentWord: string
  phrase: string
}

const setupFor = (size: (typeof SIZES)[number]): Setup => ({
  ...size,
  largeMessages: LARGE_CONVERSATION,
  rareWord: 'zephyrine',
  commonWord: 'saffron',
  chineseWord: '量子计算',
  commonConversations: COMMON_WORD_CONVERSATIONS,
  commonEvery: size.conversations / COMMON_WORD_CONVERSATIONS,
  firstScreenRows: FIRST_SCREEN_ROWS,
  everywhereWord: 'velvet',
  cjkCharacter: '模',
  absentWord: 'xylophone',
  phrase: 'quiet copper',
})

/** A page of the data harness in a fresh browser, its console quiet: the operations log every listed record. */
async function openHarnessPage(browser: TestBrowser, url: string): Promise<Page> {
  const page = await browser.context.newPage()
  await page.goto(`${url}/index.html`)
  await page.waitForFunction(() => 'dataHarness' in window)
  await page.evaluate(() => {
    console.log = () => {}
  })
  return page
}

/** Every figure of one history with the data harness built from `sourceRoot` (this checkout when not given). */
async function measureHistory(browser: TestBrowser, setup: Setup, sourceRoot?: string): Promise<Figures> {
  const harness = await buildHarness('data', { production: true, sourceRoot })
  const server = await startDistServer({ root: harness.folder })
  try {
    const page = await openHarnessPage(browser, server.url)
    const seedStart = Date.now()
    await page.evaluate(seedConversations, setup)
    await page.evaluate(seedPreviousMessageStore, setup)
    const figures: Figures = { 'seeding the history (s)': (Date.now() - seedStart) / 1000 }
    await page.evaluate(watchPauses)
    const upgrade = await page.evaluate(upgradeAndSearchAtOnce, setup)
    const indexingPause = await page.evaluate(longestPause)
    Object.assign(figures, {
      'first search (rare word) right after the upgrade: first hits found': upgrade.firstHits,
      '  its whole answer, search alone': upgrade.firstSearch,
      '  from the last keystroke (+ 300 ms pause in typing), whole answer': upgrade.firstSearch + SEARCH_DEBOUNCE_MS,
      '  the list says the index is being built': upgrade.indexing ? 'yes' : 'no',
      'indexing the stored messages after the upgrade, in the background': upgrade.indexingTime,
      '  longest pause of the page while indexing (gap between 5 ms ticks)': indexingPause.longestPause,
      '  longest task of the page while indexing': indexingPause.longestTask,
    })
    Object.assign(figures, await page.evaluate(measure, { ...setup, runs: RUNS }))
    try {
      await page.evaluate(watchPauses)
      const heap = await watchHeap(page)
      Object.assign(figures, await page.evaluate(streamLargeAnswer, { length: LARGE_ANSWER_LENGTH, saves: LARGE_ANSWER_SAVES }))
      const streaming = await page.evaluate(longestPause)
      figures['  longest pause of the page meanwhile (gap between 5 ms ticks)'] = streaming.longestPause
      figures['  longest task of the page meanwhile'] = streaming.longestTask
      figures['  most the page\'s script heap grew meanwhile (MiB)'] = await heap.stop()
    } catch (error) {
      figures['a 1 MB answer of random Chinese characters'] = `failed: ${String(error).slice(0, 40)}`
    }
    await page.evaluate(clearStores).catch(() => undefined)
    await page.close()
    return figures
  } finally {
    await server.close()
    await harness.remove()
  }
}

async function main(): Promise<void> {
  console.log(`Load average of the machine at the start: ${loadavg()[0].toFixed(1)}`)
  const browser = await launchBrowser()
  const base = await checkOutBase()
  try {
    for (const size of SIZES) {
      const setup = setupFor(size)
      const before = await measureHistory(browser, setup, base.folder)
      const after = await measureHistory(browser, setup)
      console.log(`${setup.conversations} conversations, ${setup.messages} messages (ms; medians of ${RUNS} runs), base ${base.revision}, load average ${loadavg()[0].toFixed(1)}:`)
      printSideBySide(before, after)
    }
  } finally {
    await base.remove()
    await browser.close()
  }
}

/** What the page notes of its pauses; `restart` forgets what came before, such as a benchmark's own preparation. */
interface PauseWatch {
  longestPause: number
  longestTask: number
  restart(): void
  stop(): { longestPause: number; longestTask: number }
}

/**
 * Runs in the page: notes the page's longest pause from now on, as the longest gap between 5 ms ticks (the timer's
 * tasks may also wait behind others), and its longest task.
 */
function watchPauses(): void {
  let last = performance.now()
  const watch: PauseWatch = {
    longestPause: 0,
    longestTask: 0,
    restart() {
      last = performance.now()
      watch.longestPause = 0
      watch.longestTask = 0
    },
    stop() {
      clearInterval(ticks)
      tasks.disconnect()
      return { longestPause: watch.longestPause, longestTask: watch.longestTask }
    },
  }
  const ticks = setInterval(() => {
    const now = performance.now()
    watch.longestPause = Math.max(watch.longestPause, now - last)
    last = now
  }, 5)
  const tasks = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) watch.longestTask = Math.max(watch.longestTask, entry.duration)
  })
  tasks.observe({ type: 'longtask' })
  ;(window as unknown as { pauseWatch: PauseWatch }).pauseWatch = watch
}

/** Notes the page's script heap four times a second; `stop` answers how far it grew above where it was at first. */
async function watchHeap(page: Page): Promise<{ stop(): Promise<number> }> {
  const session = await page.context().newCDPSession(page)
  const used = async () => ((await session.send('Runtime.getHeapUsage')) as { usedSize: number }).usedSize
  const first = await used()
  let most = first
  let watching = true
  const sampling = (async () => {
    while (watching) {
      most = Math.max(most, await used())
      await new Promise((resolve) => setTimeout(resolve, 250))
    }
  })()
  return {
    async stop() {
      watching = false
      await sampling
      await session.detach()
      return (most - first) / 2 ** 20
    },
  }
}

/** Runs in the page: the longest pause and task since `watchPauses` (or its restart), which stops watching. */
function longestPause(): { longestPause: number; longestTask: number } {
  return (window as unknown as { pauseWatch: PauseWatch }).pauseWatch.stop()
}

/** Runs in the page: empties both stores, so that the next history starts from nothing and the disk is freed. */
async function clearStores(): Promise<void> {
  const { Dexie, chatDatabase, messageDatabase } = dataHarness
  chatDatabase.close()
  messageDatabase.close()
  await Promise.all([Dexie.delete('ChatDatabase'), Dexie.delete('MessageDatabase')])
}

/** Runs in the page: the conversation records, in large batches. */
async function seedConversations(setup: Setup): Promise<void> {
  const { chatDatabase } = dataHarness
  await chatDatabase.chats.clear()
  const start = Date.now() - setup.messages * 10
  for (let first = 0; first < setup.conversations; first += 1000) {
    const chats = []
    for (let conversation = first; conversation < Math.min(first + 1000, setup.conversations); conversation += 1) {
      const chatId = `chat-${String(conversation).padStart(5, '0')}`
      chats.push({ id: chatId, short: `Conversation ${conversation}`, time: start + conversation, updated: start + conversation, lastMsgPreview: 'river lantern velvet...', messageCount: 20 })
    }
    await chatDatabase.chats.bulkPut(chats)
  }
}

/**
 * Runs in the page: writes the messages into a "MessageDatabase" of the version before the search index, in
 * large batches (not through the services, which would take hours), the way an earlier release left it.
 */
async function seedPreviousMessageStore(setup: Setup): Promise<void> {
  const { Dexie, messageDatabase } = dataHarness
  // Spelled out: a function run in the page sees none of this module's constants.
  const CHINESE_SENTENCE_TEXT = '我们今天讨论量子计算的未来发展'
  const words = ['river', 'lantern', 'orbit', 'quiet', 'copper', 'meadow', 'signal', 'harbor', 'velvet', 'ember', '模型', '回答']
  const sentence = (seed: number) => Array.from({ length: 18 }, (_, index) => words[(seed * 7 + index * 3) % words.length]).join(' ')
  messageDatabase.close()
  await Dexie.delete('MessageDatabase')
  const previous = new Dexie('MessageDatabase')
  const schema = { messages: 'id, chatId, role, timestamp, [chatId+timestamp]' }
  for (let version = 1; version <= 4; version += 1) previous.version(version).stores(schema)
  await previous.open()
  const start = Date.now() - setup.messages * 10
  const perSmallConversation = Math.round((setup.messages - setup.largeMessages) / (setup.conversations - 1))
  let messageIndex = 0
  for (let first = 0; first < setup.conversations; first += 500) {
    const messages = []
    for (let conversation = first; conversation < Math.min(first + 500, setup.conversations); conversation += 1) {
      const chatId = `chat-${String(conversation).padStart(5, '0')}`
      const count = conversation === 0 ? setup.largeMessages : perSmallConversation
      for (let position = 0; position < count && messageIndex < setup.messages; position += 1, messageIndex += 1) {
        const rare = conversation % 1000 === 7 && position === 1 ? ` and then ${setup.rareWord} appeared` : ''
        const common = conversation % setup.commonEvery === setup.commonEvery - 1 && position === 2 ? ` with ${setup.commonWord} inside` : ''
        const chinese = conversation % setup.commonEvery === setup.commonEvery - 1 && position === 3 ? ` ${CHINESE_SENTENCE_TEXT}` : ''
        const content = `${sentence(messageIndex)}${rare}${common}${chinese} ${sentence(messageIndex + 1)}`
        messages.push({
          id: `m-${messageIndex}`,
          chatId,
          content,
          short: `${content.slice(0, 50)}...`,
          role: position % 2 === 0 ? 'user' : 'assistant',
          status: 'completed',
          timestamp: start + messageIndex * 10,
        })
      }
    }
    await previous.table('messages').bulkPut(messages)
  }
  previous.close()
}

/**
 * Runs in the page: opens the store at the current version, as the page does at its first start after the
 * upgrade, and searches at once among the listed conversations; then waits for the indexing.
 */
async function upgradeAndSearchAtOnce(
  setup: Setup,
): Promise<{ firstHits: number; firstSearch: number; indexing: boolean; indexingTime: number }> {
  const { chats, messageDatabase } = dataHarness
  const listed = await chats.loadAllChats()
  if (!listed.success) throw new Error(listed.error)
  // The list is read before the watch: the page reads it its own way, whatever the indexing does.
  ;(window as unknown as { pauseWatch: PauseWatch }).pauseWatch.restart()
  const started = performance.now()
  await messageDatabase.open()
  let firstHits: number | undefined
  const found = await chats.searchAmong(setup.rareWord, listed.chats, (hits: unknown[]) => {
    if (hits.length > 0) firstHits ??= performance.now() - started
  })
  const firstSearch = performance.now() - started
  if (!found.success || found.chats.length !== Math.ceil(setup.conversations / 1000)) throw new Error('the first search found the wrong conversations')
  await messageDatabase.searchIndexReady()
  const indexingTime = performance.now() - started
  return { firstHits: firstHits ?? firstSearch, firstSearch, indexing: found.indexing, indexingTime }
}

/** Runs in the page: the median time of each operation, once the stored messages are indexed. */
async function measure(setup: Setup & { runs: number }): Promise<Record<string, number>> {
  const { chats, messageDatabase } = dataHarness
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
  async function time(operation: () => Promise<{ success: boolean; error?: string }>) {
    const samples: number[] = []
    for (let run = 0; run < setup.runs; run += 1) {
      const started = performance.now()
      const result = await operation()
      samples.push(performance.now() - started)
      if (!result.success) throw new Error(result.error)
    }
    return median(samples)
  }
  const listed = await chats.loadAllChats()
  if (!listed.success) throw new Error(listed.error)
  const list = listed.chats
  const search = (query: string, among = list) => chats.searchAmong(query, among)
  async function expectFound(query: string, count: (found: number) => boolean) {
    const found = await search(query)
    if (!found.success || !count(found.chats.length)) throw new Error(`the search for ${query} found the wrong conversations`)
    return found.chats
  }

  await expectFound(setup.rareWord, (found) => found === Math.ceil(setup.conversations / 1000))
  // The last few conversations of the larger size get no messages, as the count runs out before them.
  const common = (found: number) => found > setup.commonConversations * 0.98 && found <= setup.commonConversations
  await expectFound(setup.commonWord, common)
  await expectFound(setup.absentWord, (found) => found === 0)
  await expectFound(setup.chineseWord, common)
  const narrowedFrom = await expectFound(setup.commonWord.slice(0, -1), common)
  const vocabulary = messageDatabase.vocabulary.size()

  return {
    [`list the first screen of ${setup.conversations} conversations (${setup.firstScreenRows} rows)`]: await time(() => chats.loadRecentChats(setup.firstScreenRows)),
    [`list all ${setup.conversations} conversations (loadAllChats)`]: await time(() => chats.loadAllChats()),
    'search a rare word (in 1 conversation of 1,000), search alone': await time(() => search(setup.rareWord)),
    [`search a word in ${setup.commonConversations} conversations' messages, search alone`]: await time(() => search(setup.commonWord)),
    '  the same, narrowing the answer to the word less its last letter': await time(() => search(setup.commonWord, narrowedFrom)),
    [`search the Chinese word ${setup.chineseWord} inside a sentence in ${setup.commonConversations} conversations`]: await time(() => search(setup.chineseWord)),
    'search a word in every conversation': await time(() => search(setup.everywhereWord)),
    'search one CJK character': await time(() => search(setup.cjkCharacter)),
    'search a word found nowhere': await time(() => search(setup.absentWord)),
    'search two words with a space (their messages are read)': await time(() => search(setup.phrase)),
    'search through searchChats (reads the conversations too), rare word': await time(() => chats.searchChats(setup.rareWord)),
    [`insert one message with statistics into ${setup.largeMessages} (createMessage)`]: await time(() =>
      dataHarness.messages.createMessage('chat-00000', 'one more question', 'user'),
    ),
    'memory the search holds: words of the vocabulary': vocabulary.words,
    'memory the search holds: KiB of their text, held twice (set and joined text)': (vocabulary.codeUnits * 2 * 2) / 1024,
  }
}

/**
 * Runs in the page: a 1 MB answer of random Chinese characters, saved while it streams as the page saves a
 * streaming answer (the text so far, the status "thinking"), then stored finished; the index rows it added.
 */
async function streamLargeAnswer(answer: { length: number; saves: number }): Promise<Record<string, number>> {
  const { messages, messageDatabase } = dataHarness
  const units = Array.from({ length: answer.length }, () => 0x4e00 + Math.floor(Math.random() * 0x5200))
  let text = ''
  for (let start = 0; start < units.length; start += 10_000) text += String.fromCharCode(...units.slice(start, start + 10_000))
  // Making the text is no part of what is measured.
  ;(window as unknown as { pauseWatch: PauseWatch }).pauseWatch.restart()
  const rowsBefore = await messageDatabase.searchTerms.count()
  const created = await messages.createMessage('chat-00001', '', 'assistant', { status: 'waiting' as never })
  if (!created.success) throw new Error(created.error)
  const id = created.message.id
  const started = performance.now()
  await messages.updateMessage(id, { status: 'thinking' as never })
  for (let save = 1; save <= answer.saves; save += 1) {
    await messages.updateMessage(id, { content: text.slice(0, Math.round((text.length * save) / answer.saves)) })
  }
  await messages.updateMessage(id, { status: 'completed' as never, content: text })
  const storing = performance.now() - started
  // A message written meanwhile waits for no more than its own transaction's turn.
  const other = performance.now()
  await messages.createMessage('chat-00002', 'a question meanwhile', 'user')
  const otherWrite = performance.now() - other
  await messageDatabase.searchIndexReady()
  const indexed = performance.now() - started
  const rows = (await messageDatabase.searchTerms.count()) - rowsBefore
  return {
    [`a 1 MB answer of random Chinese characters: ${answer.saves} partial saves and the final write`]: storing,
    '  a message written right after it': otherWrite,
    '  its terms all counted in the index': indexed,
    '  index rows it added, per 1,000 code units of it': (rows / answer.length) * 1000,
  }
}

await main()
await measureChatView()
await measureConversationList()
await measureIndexingProgram()
