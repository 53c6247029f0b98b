// Data-layer benchmark: with 10,000 conversations and 200,000 messages stored in Chromium's IndexedDB, prints the
// median time of the operations the page runs most against a large history; then the conversation list of the page
// itself with a large history (chatView.ts). Run: npm run bench:data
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
  searchWord: string
}

async function main(): Promise<void> {
  const harness = await buildHarness('data')
  const server = await startDistServer({ root: harness.folder })
  const browser = await launchBrowser()
  try {
    const page = await browser.context.newPage()
    await page.goto(`${server.url}/index.html`)
    await page.waitForFunction(() => 'dataHarness' in window)
    // The operations log every listed record; keep the console quiet so the figures measure the database.
    await page.evaluate(() => {
      console.log = () => {}
    })

    const setup: Setup = { conversations: CONVERSATIONS, messages: MESSAGES, largeMessages: LARGE_CONVERSATION, searchWord: 'zephyrine' }
    const seedStart = Date.now()
    await page.evaluate(seedHistory, setup)
    console.log(`Seeded ${CONVERSATIONS} conversations and ${MESSAGES} messages in ${((Date.now() - seedStart) / 1000).toFixed(1)} s`)

    const figures = await page.evaluate(measure, { ...setup, runs: RUNS })
    console.log(`Median of ${RUNS} runs (milliseconds):`)
    for (const [name, value] of Object.entries(figures)) console.log(`  ${name.padEnd(58)} ${value.toFixed(1)}`)
  } finally {
    await browser.close()
    await server.close()
    await harness.remove()
  }
}

/** Runs in the page: fills the databases in large batches (not through the services, which would take hours). */
async function seedHistory(setup: Setup): Promise<void> {
  const { chatDatabase, messageDatabase } = dataHarness
  await Promise.all([chatDatabase.chats.clear(), messageDatabase.messages.clear()])
  const words = ['river', 'lantern', 'orbit', 'quiet', 'copper', 'meadow', 'signal', 'harbor', 'velvet', 'ember', '模型', '回答']
  const sentence = (seed: number) => Array.from({ length: 18 }, (_, index) => words[(seed * 7 + index * 3) % words.length]).join(' ')
  const start = Date.now() - setup.messages * 10
  const perSmallConversation = (setup.messages - setup.largeMessages) / (setup.conversations - 1)
  let messageIndex = 0
  for (let first = 0; first < setup.conversations; first += 500) {
    const chats = []
    const messages = []
    for (let conversation = first; conversation < Math.min(first + 500, setup.conversations); conversation += 1) {
      const chatId = `chat-${String(conversation).padStart(5, '0')}`
      const count = conversation === 0 ? setup.largeMessages : Math.round(perSmallConversation)
      for (let position = 0; position < count && messageIndex < setup.messages; position += 1, messageIndex += 1) {
        // The search word sits in the middle of a few conversations' texts: never a title, preview or `short`.
        const hidden = conversation % 1000 === 7 && position === 1 ? ` and then ${setup.searchWord} appeared` : ''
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
      chats.push({ id: chatId, short: `Conversation ${conversation}`, time: start, updated: start + conversation, lastMsgPreview: 'river lantern orbit...', messageCount: count })
    }
    await chatDatabase.chats.bulkPut(chats)
    await messageDatabase.messages.bulkPut(messages as never)
  }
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

  const largeChat = 'chat-00000'
  let doomed = ''
  const seedDoomed = async () => {
    const created = await chats.createChat('doomed', 10)
    if (!created.success) throw new Error(created.error)
    doomed = created.chat.id
    const now = Date.now()
    await messageDatabase.messages.bulkPut(
      Array.from({ length: setup.largeMessages }, (_, index) => ({
        id: `${doomed}-${index}`,
        chatId: doomed,
        content: `message ${index}`,
        short: `message ${index}`,
        role: 'user' as const,
        status: 'completed' as never,
        timestamp: now + index,
      })),
    )
  }

  const found = await chats.searchChats(setup.searchWord)
  if (!found.success || found.chats.length !== Math.ceil(setup.conversations / 1000)) throw new Error('the search missed conversations')

  return {
    [`list all ${setup.conversations} conversations (loadAllChats)`]: await time(() => chats.loadAllChats()),
    [`load a ${setup.largeMessages}-message conversation (loadChatWithMessages)`]: await time(() => chats.loadChatWithMessages(largeChat)),
    'search a word found only in message texts (searchChats)': await time(() => chats.searchChats(setup.searchWord)),
    [`insert one message with statistics into ${setup.largeMessages} (createMessage)`]: await time(() => messages.createMessage(largeChat, 'one more question', 'user')),
    [`delete a ${setup.largeMessages}-message conversation (deleteChat)`]: await time(() => chats.deleteChat(doomed), seedDoomed),
  }
}

await main()
await measureChatView()
