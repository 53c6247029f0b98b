// Data-layer benchmark: with 10,000 conversations and 200,000 messages stored in Chromium's IndexedDB, prints the
// median time of the operations the page runs most against a large history, and of the upgrade that builds the
// search index for such a store; then the conversation list of the page itself with a large history (chatView.ts).
// Run: npm run bench:data
import { loadavg } from 'node:os'
import type { ConsoleMessage, Page } from 'playwright-core'
import { buildHarness } from '../../e2e/support/harness'
import type { DataHarness } from '../../e2e/harness/data/main'
import { launchBrowser } from '../../e2e/support/browser'
import { measureChatView } from './chatView'
// @ts-expect-error The dist server is a plain ES module shared with the run command.
import { startDistServer } from '../serve-dist.mjs'

declare const dataHarness: DataHarness

const CONVERSATIONS = 10_000
const MESSAGES = 200_000
const LARGE_CONVERSATION = 2_000
const RUNS = 5

interface Setup {
  conversations: number
  messages: number
  largeMessages: number
  /** Only in a few conversations' message texts: never a title, preview or `short`. */
  rareWord: string
  /** In most conversations' message texts, but in no title or preview. */
  commonWord: string
  /** One CJK character of most message texts. */
  cjkCharacter: string
  /** In no text at all. */
  absentWord: string
}

interface UpgradeFigures {
  total: number
  longestPause: number
}

const setup: Setup = {
  conversations: CONVERSATIONS,
  messages: MESSAGES,
  largeMessages: LARGE_CONVERSATION,
  rareWord: 'zephyrine',
  commonWord: 'velvet',
  cjkCharacter: '模',
  absentWord: 'xylophone',
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

function print(name: string, value: number): void {
  console.log(`  ${name.padEnd(66)} ${value.toFixed(1)}`)
}

async function main(): Promise<void> {
  const harness = await buildHarness('data')
  const server = await startDistServer({ root: harness.folder })
  const browser = await launchBrowser()
  try {
    const page = await browser.context.newPage()
    await page.goto(`${server.url}/index.html`)
    await page.waitForFunction(() => 'dataHarness' in window)
    // The operations log every listed record; the figures measure the database with the console quiet, and the
    // listing once more with the console live and forwarded, as a test browser with a console listener does.
    await page.evaluate(() => {
      const quiet = window as unknown as { loudLog: typeof console.log }
      quiet.loudLog = console.log
      console.log = () => {}
    })

    console.log(`Load average of the machine at the start: ${loadavg()[0].toFixed(1)}`)
    const seedStart = Date.now()
    await page.evaluate(seedConversations, setup)
    await page.evaluate(seedPreviousMessageStore, setup)
    console.log(`Seeded ${CONVERSATIONS} conversations and ${MESSAGES} messages (previous store version) in ${((Date.now() - seedStart) / 1000).toFixed(1)} s`)

    const upgrades = [await page.evaluate(upgradeMessageStore)]
    console.log(`Upgraded the store in ${(upgrades[0].total / 1000).toFixed(1)} s; measuring`)
    const figures = await page.evaluate(measure, { ...setup, runs: RUNS })
    const forwardedListing = await listWithForwardedConsole(page)
    for (let run = 1; run < RUNS; run += 1) {
      await page.evaluate(seedPreviousMessageStore, setup)
      upgrades.push(await page.evaluate(upgradeMessageStore))
    }

    console.log(`Median of ${RUNS} runs (milliseconds), load average ${loadavg()[0].toFixed(1)} at the end:`)
    for (const [name, value] of Object.entries(figures)) print(name, value)
    print(`list all ${CONVERSATIONS} conversations, console live and forwarded`, forwardedListing.live)
    print('  the same, alternating with runs whose console is quiet', forwardedListing.quiet)
    print(`upgrade a ${MESSAGES}-message store, building the search index`, median(upgrades.map((upgrade) => upgrade.total)))
    print('  longest pause of the page during that upgrade', median(upgrades.map((upgrade) => upgrade.longestPause)))
  } finally {
    await browser.close()
    await server.close()
    await harness.remove()
  }
}

/**
 * The listing with every console message forwarded to this process, with the page's own console.log live and
 * quiet in turn, so that a change of the machine's load falls on both medians alike.
 */
async function listWithForwardedConsole(page: Page): Promise<{ live: number; quiet: number }> {
  const forwarded: string[] = []
  const listener = (message: ConsoleMessage) => forwarded.push(message.text())
  page.on('console', listener)
  try {
    return await page.evaluate(async (runs) => {
      const quiet = console.log
      const loud = (window as unknown as { loudLog: typeof console.log }).loudLog
      const samples = { live: [] as number[], quiet: [] as number[] }
      try {
        for (let run = 0; run < 2 * runs; run += 1) {
          const live = run % 2 === 0
          console.log = live ? loud : quiet
          const started = performance.now()
          const result = await dataHarness.chats.loadAllChats()
          samples[live ? 'live' : 'quiet'].push(performance.now() - started)
          if (!result.success) throw new Error(result.error)
        }
      } finally {
        console.log = quiet
      }
      const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
      return { live: median(samples.live), quiet: median(samples.quiet) }
    }, RUNS)
  } finally {
    page.off('console', listener)
  }
}

/** Runs in the page: the conversation records, in large batches. */
async function seedConversations(setup: Setup): Promise<void> {
  const { chatDatabase } = dataHarness
  await chatDatabase.chats.clear()
  const start = Date.now() - setup.messages * 10
  for (let first = 0; first < setup.conversations; first += 500) {
    const chats = []
    for (let conversation = first; conversation < Math.min(first + 500, setup.conversations); conversation += 1) {
      const chatId = `chat-${String(conversation).padStart(5, '0')}`
      chats.push({ id: chatId, short: `Conversation ${conversation}`, time: start, updated: start + conversation, lastMsgPreview: 'river lantern orbit...', messageCount: 20 })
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
        const hidden = conversation % 1000 === 7 && position === 1 ? ` and then ${setup.rareWord} appeared` : ''
        const content = `${sentence(messageIndex)}${sentence(messageIndex + 1)}${hidden}`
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

/** Runs in the page: opens the store at the current version, timing the upgrade and the page's longest pause. */
async function upgradeMessageStore(): Promise<UpgradeFigures> {
  const { messageDatabase } = dataHarness
  let last = performance.now()
  let longestPause = 0
  const watch = setInterval(() => {
    const now = performance.now()
    longestPause = Math.max(longestPause, now - last)
    last = now
  }, 5)
  const started = performance.now()
  await messageDatabase.open()
  const total = performance.now() - started
  clearInterval(watch)
  return { total, longestPause: Math.max(longestPause, performance.now() - last) }
}

/** Runs in the page: the median time of each operation. */
async function measure(setup: Setup & { runs: number }): Promise<Record<string, number>> {
  const { chats, messages, messageDatabase } = dataHarness
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
  async function time(operation: () => Promise<{ success: boolean; error?: string }>, prepare?: () => Promise<void>) {
    const samples: number[] = []
    for (let run = 0; run < setup.runs; run += 1) {
      if (prepare) await prepare()
      const started = performance.now()
      const result = await operation()
      samples.push(performance.now() - started)
      if (!result.success) throw new Error(result.error)
    }
    return median(samples)
  }
  async function expectFound(query: string, count: (found: number) => boolean) {
    const found = await chats.searchChats(query)
    if (!found.success || !count(found.chats.length)) throw new Error(`the search for ${query} found the wrong conversations`)
  }

  const largeChat = 'chat-00000'
  let doomed = ''
  const seedDoomed = async () => {
    const created = await chats.createChat('doomed', 10)
    if (!created.success) throw new Error(created.error)
    doomed = created.chat.id
    const now = Date.now()
    const records = Array.from({ length: setup.largeMessages }, (_, index) => ({
      id: `${doomed}-${index}`,
      chatId: doomed,
      content: `message ${index}`,
      short: `message ${index}`,
      role: 'user' as const,
      status: 'completed' as never,
      timestamp: now + index,
    }))
    await messageDatabase.messages.bulkPut(records)
  }

  await expectFound(setup.rareWord, (found) => found === Math.ceil(setup.conversations / 1000))
  await expectFound(setup.absentWord, (found) => found === 0)
  await expectFound(setup.cjkCharacter, (found) => found > setup.conversations / 2)
  await expectFound(setup.commonWord, (found) => found > setup.conversations / 2)

  return {
    [`list all ${setup.conversations} conversations (loadAllChats)`]: await time(() => chats.loadAllChats()),
    [`read only the keys of all ${setup.conversations} conversations`]: await time(async () => {
      await dataHarness.chatDatabase.chats.toCollection().primaryKeys()
      return { success: true }
    }),
    [`load a ${setup.largeMessages}-message conversation (loadChatWithMessages)`]: await time(() => chats.loadChatWithMessages(largeChat)),
    'search a word found only in message texts (searchChats)': await time(() => chats.searchChats(setup.rareWord)),
    'search one CJK character (searchChats)': await time(() => chats.searchChats(setup.cjkCharacter)),
    'search a word found nowhere (searchChats)': await time(() => chats.searchChats(setup.absentWord)),
    'search a word in most message texts, no title or preview': await time(() => chats.searchChats(setup.commonWord)),
    [`insert one message with statistics into ${setup.largeMessages} (createMessage)`]: await time(() => messages.createMessage(largeChat, 'one more question', 'user')),
    [`delete a ${setup.largeMessages}-message conversation (deleteChat)`]: await time(() => chats.deleteChat(doomed), seedDoomed),
  }
}

await main()
await measureChatView()
