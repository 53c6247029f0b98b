// Data-layer benchmark: with 10,000 conversations and 200,000 messages, then 50,000 conversations and 1,000,000
// messages, stored in Chromium's IndexedDB as a release before the word index left them, prints the median time
// of the operations the conversation list runs against a large history: the first search while the stored
// messages are being indexed, searches once they are, listing the conversations, inserting a message; and the
// memory the search holds. The insert is measured first with the page as it was at the base revision
// (BENCH_BASE_REVISION, by default where this branch left main), under the same conditions. Then the conversation
// list of the page itself (chatView.ts).
// Run: npm run bench:data
import { loadavg } from 'node:os'
import type { Page } from 'playwright-core'
import { buildHarness } from '../../e2e/support/harness'
import type { DataHarness } from '../../e2e/harness/data/main'
import { launchBrowser, type TestBrowser } from '../../e2e/support/browser'
import { checkOutBase } from './baseRevision'
import { measureChatView } from './chatView'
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
/** Conversations whose messages (never a title or preview) hold the common word. */
const COMMON_WORD_CONVERSATIONS = 5_000

interface Setup {
  conversations: number
  messages: number
  largeMessages: number
  /** In one message of one conversation in a thousand: never a title, preview or `short`. */
  rareWord: string
  /** In one message of each of 5,000 conversations: never a title, preview or `short`. */
  commonWord: string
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
  commonConversations: COMMON_WORD_CONVERSATIONS,
  commonEvery: size.conversations / COMMON_WORD_CONVERSATIONS,
  firstScreenRows: FIRST_SCREEN_ROWS,
  everywhereWord: 'velvet',
  cjkCharacter: '模',
  absentWord: 'xylophone',
  phrase: 'quiet copper',
})

function print(name: string, value: number | string): void {
  console.log(`  ${name.padEnd(72)} ${typeof value === 'number' ? value.toFixed(1) : value}`)
}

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

/** The insert of one message with the page of the base revision, on the smaller history, after its upgrade. */
async function measureBaseInsert(browser: TestBrowser, setup: Setup): Promise<{ revision: string; insert: number }> {
  const base = await checkOutBase()
  const harness = await buildHarness('data', { production: true, sourceRoot: base.folder })
  const server = await startDistServer({ root: harness.folder })
  try {
    const page = await openHarnessPage(browser, server.url)
    await page.evaluate(seedConversations, setup)
    await page.evaluate(seedPreviousMessageStore, setup)
    await page.evaluate(() => dataHarness.messageDatabase.open())
    const insert = await page.evaluate(timeInsert)
    await page.evaluate(clearStores)
    await page.close()
    return { revision: base.revision, insert }
  } finally {
    await server.close()
    await harness.remove()
    await base.remove()
  }
}

async function main(): Promise<void> {
  console.log(`Load average of the machine at the start: ${loadavg()[0].toFixed(1)}`)
  const browser = await launchBrowser()
  try {
    const base = await measureBaseInsert(browser, setupFor(SIZES[0]))
    const harness = await buildHarness('data', { production: true })
    const server = await startDistServer({ root: harness.folder })
    try {
      for (const size of SIZES) {
        const setup = setupFor(size)
        const page = await openHarnessPage(browser, server.url)
        const seedStart = Date.now()
        await page.evaluate(seedConversations, setup)
        await page.evaluate(seedPreviousMessageStore, setup)
        console.log(`Seeded ${setup.conversations} conversations and ${setup.messages} messages (earlier release) in ${((Date.now() - seedStart) / 1000).toFixed(1)} s`)
        const upgrade = await page.evaluate(upgradeAndSearchAtOnce, setup)
        console.log(`${setup.conversations} conversations, ${setup.messages} messages (ms; medians of ${RUNS} runs), load average ${loadavg()[0].toFixed(1)}:`)
        print('first search (rare word) right after the upgrade, search alone', upgrade.firstSearch)
        print('  from the last keystroke (+ 300 ms pause in typing)', upgrade.firstSearch + SEARCH_DEBOUNCE_MS)
        print('  the list says the index is being built', upgrade.indexing ? 'yes' : 'no')
        print('indexing the stored messages after the upgrade, in the background', upgrade.indexingTime)
        print('  longest pause of the page while indexing', upgrade.longestPause)
        const figures = await page.evaluate(measure, { ...setup, runs: RUNS })
        for (const [name, value] of Object.entries(figures)) print(name, value)
        if (size === SIZES[0]) print(`  the same at the base revision ${base.revision}`, base.insert)
        await page.evaluate(clearStores)
        await page.close()
      }
    } finally {
      await server.close()
      await harness.remove()
    }
  } finally {
    await browser.close()
  }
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
        const content = `${sentence(messageIndex)}${rare}${common} ${sentence(messageIndex + 1)}`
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
 * upgrade, and searches at once among the listed conversations; then waits for the indexing, noting the page's
 * longest pause meanwhile.
 */
async function upgradeAndSearchAtOnce(setup: Setup): Promise<{ firstSearch: number; indexing: boolean; indexingTime: number; longestPause: number }> {
  const { chats, messageDatabase } = dataHarness
  const listed = await chats.loadAllChats()
  if (!listed.success) throw new Error(listed.error)
  let last = performance.now()
  let longestPause = 0
  const watch = setInterval(() => {
    const now = performance.now()
    longestPause = Math.max(longestPause, now - last)
    last = now
  }, 5)
  const started = performance.now()
  await messageDatabase.open()
  const found = await chats.searchAmong(setup.rareWord, listed.chats)
  const firstSearch = performance.now() - started
  if (!found.success || found.chats.length !== Math.ceil(setup.conversations / 1000)) throw new Error('the first search found the wrong conversations')
  await messageDatabase.searchIndexReady()
  const indexingTime = performance.now() - started
  clearInterval(watch)
  return { firstSearch, indexing: found.indexing, indexingTime, longestPause }
}

/** Runs in the page: the median time of inserting one message with its statistics into the large conversation (as `measure` does). */
async function timeInsert(): Promise<number> {
  const samples: number[] = []
  for (let run = 0; run < 5; run += 1) {
    const started = performance.now()
    const result = await dataHarness.messages.createMessage('chat-00000', 'one more question', 'user')
    samples.push(performance.now() - started)
    if (!result.success) throw new Error(result.error)
  }
  return [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)]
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
  const narrowedFrom = await expectFound(setup.commonWord.slice(0, -1), common)
  const vocabulary = messageDatabase.vocabulary.size()

  return {
    [`list the first screen of ${setup.conversations} conversations (${setup.firstScreenRows} rows)`]: await time(() => chats.loadRecentChats(setup.firstScreenRows)),
    [`list all ${setup.conversations} conversations (loadAllChats)`]: await time(() => chats.loadAllChats()),
    'search a rare word (in 1 conversation of 1,000), search alone': await time(() => search(setup.rareWord)),
    [`search a word in ${setup.commonConversations} conversations' messages, search alone`]: await time(() => search(setup.commonWord)),
    '  the same, narrowing the answer to the word less its last letter': await time(() => search(setup.commonWord, narrowedFrom)),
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

await main()
await measureChatView()
