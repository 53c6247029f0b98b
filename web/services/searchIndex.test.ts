import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ChatDataService } from './chatDataService'
import { chatDatabase } from './chatDatabase'
import { MessageDataService } from './messageDataService'
import { messageDatabase } from './messageDatabase'
import { MessageStatus, type ImageRef, type MessageContent, type MessageRecord } from './records'
import { FOLD_EVERY } from './derivedTables'
import { buildSearchIndex, chatsHoldingTerms } from './searchIndex'
import { messageTerms, queryTerms } from './searchTerms'
import { captureConsole, failNextWriteInto, resetDatabases, searchIndexAndMessageCounts, storageWorksAgain } from './testDatabases'

const chats = ChatDataService.getInstance()
const messages = MessageDataService.getInstance()
const image: ImageRef = { type: 'image', imageId: 1, alt: 'teapot.png', mimeType: 'image/png' }

/** Pieces of text with the traps of lower-casing and UTF-16: letters whose lower case is longer, emoji, CJK. */
const FRAGMENTS = [
  'tea', 'Pot', 'TEAPOT', 'kettle', 'a', 'B', 'ab', 'Straße', 'ẞ', 'İstanbul', 'ΣΟΦΙΑ', 'σοφία',
  '茶', '茶壶', '模型', '回答', '模', '😀', '👍🏽', '🫖', '...', '[图片消息]', 'x'.repeat(48), '\n', '\t', '  ',
]

/** Queries that reach every path of a search: one unit, one pair, longer ones, white space inside, none found. */
const QUERIES = [
  'a', 'A', 'b', 'ab', 'tea', ' TEAPOT ', 'teapot', 'pot tea', 'a b', 'straße', 'ß', 'ẞ', 'İ', 'i̇', 'i̇stanbul',
  'σοφία', 'Σ', '茶', '茶壶', '模', '模型回答', '回答 模型', '😀', '\uD83D', '👍', '🏽', '🫖茶', '...', 'x..', 'xxx',
  'nowhere-at-all', '[图片', '.',
]

/** Generous: each run writes and searches a few hundred times, and the test machines are shared. */
const PROPERTY_RUN_TIME_LIMIT = 60_000

/** A small seeded generator (mulberry32), so that a failure can be replayed. */
function randomSource(seed: number) {
  let state = seed
  const next = () => {
    state = (state + 0x6d2b79f5) | 0
    let value = Math.imul(state ^ (state >>> 15), 1 | state)
    value = (value + Math.imul(value ^ (value >>> 7), 61 | value)) ^ value
    return ((value ^ (value >>> 14)) >>> 0) / 4294967296
  }
  const below = (limit: number) => Math.floor(next() * limit)
  const pick = <T>(items: readonly T[]): T => items[below(items.length)]
  const text = () =>
    Array.from({ length: 1 + below(8) }, () => pick(FRAGMENTS))
      .map((fragment) => (next() < 0.3 ? fragment.toUpperCase() : fragment))
      .join(next() < 0.5 ? ' ' : '')
  const content = (): MessageContent => {
    const kind = next()
    if (kind < 0.6) return text()
    if (kind < 0.75) return [text(), image]
    if (kind < 0.8) return ['', text()]
    if (kind < 0.85) return [image]
    if (kind < 0.9) return image
    return ''
  }
  return { next, below, pick, text, content }
}

/** The search as a plain reading of every record: the rule the index must answer exactly. */
async function plainScan(query: string): Promise<string[]> {
  const records = await chatDatabase.getAllChats()
  const normalized = query.trim().toLowerCase()
  if (!normalized) return records.map((record) => record.id)
  const all = await messageDatabase.messages.toArray()
  const holds = (text: unknown) => typeof text === 'string' && text.toLowerCase().includes(normalized)
  return records
    .filter(
      (record) =>
        holds(record.short) ||
        holds(record.lastMsgPreview) ||
        all.some(
          (message) =>
            message.chatId === record.id &&
            (holds(message.short) || holds(message.content) || (Array.isArray(message.content) && message.content.some(holds))),
        ),
    )
    .map((record) => record.id)
}

/** The conversations whose messages together hold every term of the query, from the messages themselves. */
async function holdersOfAllTerms(query: string): Promise<string[]> {
  const { terms } = queryTerms(query.trim().toLowerCase())
  const termsByChat = new Map<string, Set<number>>()
  for (const record of await messageDatabase.messages.toArray()) {
    const held = termsByChat.get(record.chatId) ?? new Set<number>()
    for (const term of messageTerms(record)) held.add(term)
    termsByChat.set(record.chatId, held)
  }
  return [...termsByChat].filter(([, held]) => terms.every((term) => held.has(term))).map(([chatId]) => chatId).sort()
}

/** The same, from the index, narrowed all the way (no conversation left for the texts to settle). */
async function indexedHolders(query: string): Promise<string[]> {
  const { terms } = queryTerms(query.trim().toLowerCase())
  const { searchTerms, searchChanges } = messageDatabase
  const held = await messageDatabase.transaction('r', searchTerms, searchChanges, () => chatsHoldingTerms(searchTerms, searchChanges, terms))
  return [...held].sort()
}

async function searchedIds(query: string): Promise<string[]> {
  const result = await chats.searchChats(query)
  if (!result.success) throw new Error(result.error)
  return result.chats.map((chat) => chat.id)
}

async function storedMessageIds(): Promise<string[]> {
  return (await messageDatabase.messages.toArray()).map((record) => record.id)
}

async function expectIndexAgrees(): Promise<void> {
  const { indexed, expected } = await searchIndexAndMessageCounts()
  expect(indexed).toEqual(expected)
}

beforeEach(async () => {
  await resetDatabases()
  captureConsole('log')
})
afterEach(() => vi.restoreAllMocks())

describe('search through the index', () => {
  it.each([1, 2, 3, 4])('answers what a plain scan answers after random writes (seed %i)', async (seed) => {
    const random = randomSource(seed)
    let clock = 1_000_000
    vi.spyOn(Date, 'now').mockImplementation(() => (clock += 1 + random.below(3)))
    const chatIds: string[] = []
    const messageIds: string[] = []
    const sampleQueries = async () => {
      const texts = (await messageDatabase.messages.toArray()).flatMap((record) => [record.short, record.content].flat())
      const strings = texts.filter((text): text is string => typeof text === 'string' && text.length > 0)
      return Array.from({ length: 6 }, () => {
        const text = random.pick(strings) ?? 'none'
        const start = random.below(text.length)
        const slice = text.slice(start, start + 1 + random.below(6))
        return random.next() < 0.5 ? slice.toUpperCase() : slice
      })
    }

    for (let step = 0; step < 160; step += 1) {
      const action = random.next()
      if (chatIds.length === 0 || action < 0.08) {
        const created = await chats.createChat(random.next() < 0.3 ? random.text() : '', 10)
        if (created.success) chatIds.push(created.chat.id)
      } else if (action < 0.5 || messageIds.length === 0) {
        const created = await messages.createMessage(random.pick(chatIds), random.content(), random.next() < 0.5 ? 'user' : 'assistant')
        if (created.success) messageIds.push(created.message.id)
      } else if (action < 0.7) {
        await messages.updateMessage(random.pick(messageIds), { content: random.content() })
      } else if (action < 0.75) {
        await messages.updateMessage(random.pick(messageIds), { short: random.text(), status: MessageStatus.COMPLETED })
      } else if (action < 0.78) {
        await messages.updateMessage(random.pick(messageIds), { status: MessageStatus.ERROR, errorMsg: 'teapot failed' })
      } else if (action < 0.86) {
        await messages.deleteMessage(random.pick(messageIds))
      } else if (action < 0.9) {
        await messages.deleteMessageAndAfter(random.pick(messageIds))
      } else if (action < 0.93) {
        await chats.deleteChat(random.pick(chatIds))
      } else {
        await chats.updateChat(random.pick(chatIds), { short: random.text() })
      }

      if (step % 40 === 39) {
        await expectIndexAgrees()
        for (const query of [...QUERIES, ...(await sampleQueries())]) {
          expect(await searchedIds(query), JSON.stringify(query)).toEqual(await plainScan(query))
          if (query.trim()) expect(await indexedHolders(query), JSON.stringify(query)).toEqual(await holdersOfAllTerms(query))
        }
      }
    }
  }, PROPERTY_RUN_TIME_LIMIT)

  it('finds the messages of a conversation whose record is newer than its messages, and none of a deleted one', async () => {
    const chat = await chats.createChat('', 10)
    if (!chat.success) throw new Error(chat.error)
    await messages.createMessage(chat.chat.id, 'where is the 茶壶 🫖?', 'user')
    await messages.createMessage(chat.chat.id, 'last words', 'assistant')
    expect(await searchedIds('茶壶 🫖')).toEqual([chat.chat.id])
    expect(await searchedIds('🫖')).toEqual([chat.chat.id])
    await chats.deleteChat(chat.chat.id)
    expect(await searchedIds('茶壶 🫖')).toEqual([])
    expect(await messageDatabase.searchTerms.count()).toBe(0)
  })
})

describe('building the index for stored messages', () => {
  it('gives the same rows when it writes in several rounds, merging each into the last', async () => {
    const random = randomSource(7)
    const records: MessageRecord[] = Array.from({ length: 1300 }, (_, index) => ({
      id: `m${index}`,
      chatId: `chat-${random.below(40)}`,
      content: random.content(),
      short: random.text(),
      role: 'user',
      status: MessageStatus.COMPLETED,
      timestamp: index,
    }))
    await messageDatabase.messages.bulkPut(records)
    await Promise.all([messageDatabase.searchTerms.clear(), messageDatabase.searchChanges.clear()])
    await messageDatabase.transaction('rw', messageDatabase.messages, messageDatabase.searchTerms, (transaction) =>
      buildSearchIndex(transaction, 500),
    )
    await expectIndexAgrees()
  })
})

describe('a write that fails half-way', () => {
  let chatId: string
  let first: string
  let second: string
  beforeEach(async () => {
    const chat = await chats.createChat('', 10)
    if (!chat.success) throw new Error(chat.error)
    chatId = chat.chat.id
    const created = [await messages.createMessage(chatId, 'the teapot 茶壶', 'user'), await messages.createMessage(chatId, 'a kettle 😀', 'assistant')]
    ;[first, second] = created.map((result) => (result.success ? result.message.id : ''))
    captureConsole('error')
  })

  it.each([
    ['an insert', () => messages.createMessage(chatId, 'another teapot', 'user')],
    ['an edit', () => messages.updateMessage(second, { content: 'now a teapot' })],
    ['a deletion', () => messages.deleteMessage(first)],
    ['a resend cut', () => messages.deleteMessageAndAfter(first)],
    ['a conversation deletion', () => chats.deleteChat(chatId)],
    [
      'a write straight to the table',
      () =>
        messageDatabase.messages
          .put({ id: 'direct', chatId, content: 'another teapot', short: '', role: 'user', status: MessageStatus.COMPLETED, timestamp: 5 })
          .then(() => ({ success: true })),
    ],
  ] as const)('%s leaves the messages and the index as they were', async (_name, write) => {
    const before = await messageDatabase.messages.toArray()
    failNextWriteInto('searchChanges')
    expect(await write().catch((error: Error) => ({ success: false, error: error.message }))).toMatchObject({ success: false, error: expect.stringContaining('disk full') })
    storageWorksAgain()
    expect(await messageDatabase.messages.toArray()).toEqual(before)
    await expectIndexAgrees()
    expect(await searchedIds('teapot')).toEqual([chatId])
  })

  it('leaves everything as it was when folding the pending changes into the rows fails', async () => {
    while ((await messageDatabase.searchChanges.count()) < FOLD_EVERY - 1) await messages.createMessage(chatId, 'one more kettle', 'user')
    const before = await messageDatabase.messages.toArray()
    const pendingBefore = await messageDatabase.searchChanges.count()
    failNextWriteInto('searchTerms')
    expect(await messages.createMessage(chatId, 'the folding teapot', 'user')).toMatchObject({ success: false })
    storageWorksAgain()
    expect(await messageDatabase.messages.toArray()).toEqual(before)
    expect(await messageDatabase.searchChanges.count()).toBe(pendingBefore)
    await expectIndexAgrees()
    expect((await messages.createMessage(chatId, 'the folding teapot', 'user')).success).toBe(true)
    expect(await messageDatabase.searchChanges.count()).toBe(0)
    await expectIndexAgrees()
    expect(await searchedIds('folding')).toEqual([chatId])
  })

  it('still lets the same write succeed afterwards', async () => {
    failNextWriteInto('searchChanges')
    expect((await messages.createMessage(chatId, 'a samovar', 'user')).success).toBe(false)
    expect((await messages.createMessage(chatId, 'a samovar', 'user')).success).toBe(true)
    expect(await storedMessageIds()).toHaveLength(3)
    await expectIndexAgrees()
    expect(await searchedIds('samovar')).toEqual([chatId])
  })
})
