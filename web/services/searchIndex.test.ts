import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ChatDataService } from './chatDataService'
import { chatDatabase } from './chatDatabase'
import { MessageDataService } from './messageDataService'
import { MessageDatabase, messageDatabase } from './messageDatabase'
import { MessageStatus, type Chat, type ImageRef, type MessageContent } from './records'
import { FOLD_EVERY } from './derivedTables'
import { SEARCH_STATE_KEY, SHARD_COUNT } from './searchIndex'
import { planQuery } from './searchTerms'
import { captureConsole, failNextWriteInto, resetDatabases, searchIndexAndMessageCounts, storageWorksAgain } from './testDatabases'

const chats = ChatDataService.getInstance()
const chatService = chats
const messages = MessageDataService.getInstance()
const image: ImageRef = { type: 'image', imageId: 1, alt: 'teapot.png', mimeType: 'image/png' }

const SENTENCE = '我们今天讨论量子计算的未来发展'

/**
 * Pieces of text with the traps of lower-casing and UTF-16 (letters whose lower case is longer, emoji, lone
 * surrogate halves), Chinese sentences longer than a piece, right-to-left text and its marks, zero-width characters.
 */
const FRAGMENTS = [
  'tea', 'Pot', 'TEAPOT', 'kettle', 'a', 'B', 'ab', 'Straße', 'ẞ', 'İstanbul', 'ΣΟΦΙΑ', 'σοφία',
  '茶', '茶壶', '模型', '回答', '模', '😀', '👍🏽', '🫖', '...', '[图片消息]', 'x'.repeat(48), '\n', '\t', '  ',
  SENTENCE, `${SENTENCE}，${SENTENCE}。${SENTENCE}`, 'שלום עולם', '\u202eטקסט\u202c', 'zero\u200bwidth', '\u200d',
  '\uD83D', '\uDE00', 'ab\uDC00cd',
]

/** Queries that reach every path of a search: one unit, one pair, longer ones, white space inside, none found. */
const QUERIES = [
  'a', 'A', 'b', 'ab', 'tea', ' TEAPOT ', 'teapot', 'pot tea', 'a b', 'straße', 'ß', 'ẞ', 'İ', 'i̇', 'i̇stanbul',
  'σοφία', 'Σ', '茶', '茶壶', '模', '模型回答', '回答 模型', '😀', '\uD83D', '👍', '🏽', '🫖茶', '...', 'x..', 'xxx',
  'nowhere-at-all', '[图片', '.', '量子计算', '计算的未来发展我们今天讨论量子计算', `${SENTENCE}，${SENTENCE}`, '发展。我们', '发展，',
  'שלום', 'ם ע', '\u202e', '\u200b', 'zerowidth', 'o\u200bw', '\uDE00', '\uD83D\uDE00', '\uDC00', 'x'.repeat(20),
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

/**
 * True when the search answered the (trimmed) query from the index alone, reading no message of a conversation:
 * what a query without white space that fits within one piece must do once the stored messages are indexed.
 */
async function answeredFromIndex(query: string, chats: readonly Chat[]): Promise<boolean> {
  const reads = vi.spyOn(messageDatabase, 'chatIdsWithMessagesWhere')
  await searchedAmong(query, chats)
  const answered = reads.mock.calls.length === 0
  reads.mockRestore()
  return answered
}

/** A new conversation's id. */
async function newChatId(): Promise<string> {
  const chat = await chats.createChat('', 10)
  if (!chat.success) throw new Error(chat.error)
  return chat.chat.id
}

async function searchedIds(query: string): Promise<string[]> {
  const result = await chats.searchChats(query)
  if (!result.success) throw new Error(result.error)
  return result.chats.map((chat) => chat.id)
}

/** The search of the page: among the conversations it lists, or, narrowing, among those the shorter query found. */
async function searchedAmong(query: string, chats: readonly Chat[]): Promise<Chat[]> {
  const result = await chatService.searchAmong(query, chats)
  if (!result.success) throw new Error(result.error)
  return result.chats
}

/**
 * Every query answers what a plain scan answers: through `searchChats`, through the page's search among the
 * listed conversations, and narrowed from the answer to a shorter query that the longer one contains.
 */
async function expectSearchesAgree(queries: readonly string[]): Promise<void> {
  const loaded = await chatService.loadAllChats()
  if (!loaded.success) throw new Error(loaded.error)
  for (const query of queries) {
    const expected = await plainScan(query)
    expect(await searchedIds(query), JSON.stringify(query)).toEqual(expected)
    if (!query.trim()) continue
    expect((await searchedAmong(query, loaded.chats)).map((chat) => chat.id), JSON.stringify(query)).toEqual(expected)
    // Narrowing holds only where the longer query, lower-cased, contains the shorter: a final sigma does not.
    const shorter = query.trim().slice(0, -1)
    if (shorter.trim() && query.trim().toLowerCase().includes(shorter.trim().toLowerCase())) {
      const narrowed = await searchedAmong(query, await searchedAmong(shorter, loaded.chats))
      expect(narrowed.map((chat) => chat.id), `${JSON.stringify(query)} narrowed`).toEqual(expected)
    }
  }
}

/** Random queries: pieces of stored texts, of any length, some in capitals. */
async function sampleQueries(random: ReturnType<typeof randomSource>, count = 6): Promise<string[]> {
  const texts = (await messageDatabase.messages.toArray()).flatMap((record) => [record.short, record.content].flat())
  const strings = texts.filter((text): text is string => typeof text === 'string' && text.length > 0)
  return Array.from({ length: count }, () => {
    const text = random.pick(strings) ?? 'none'
    const start = random.below(text.length)
    const slice = text.slice(start, start + 1 + random.below(9))
    return random.next() < 0.5 ? slice.toUpperCase() : slice
  })
}

/** Random writes of every kind the page makes, through the services. */
async function writeAtRandom(random: ReturnType<typeof randomSource>, chatIds: string[], messageIds: string[]): Promise<void> {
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
  } else if (action < 0.81) {
    // An answer that starts arriving again: its later content writes are partial saves.
    await messages.updateMessage(random.pick(messageIds), { status: random.next() < 0.5 ? MessageStatus.THINKING : MessageStatus.WAITING })
  } else if (action < 0.86) {
    await messages.deleteMessage(random.pick(messageIds))
  } else if (action < 0.9) {
    await messages.deleteMessageAndAfter(random.pick(messageIds))
  } else if (action < 0.93) {
    await chats.deleteChat(random.pick(chatIds))
  } else {
    await chats.updateChat(random.pick(chatIds), { short: random.text() })
  }
}

/**
 * Takes the index back to the state an upgrade leaves it in half-way: the shards from `indexedShards` on not
 * indexed yet. The store is opened again (as at the next start), with its indexing held until `release`.
 */
async function rewindIndexing(indexedShards: number): Promise<{ release(): Promise<void> }> {
  const { searchTerms, searchChanges, searchState } = messageDatabase
  await messageDatabase.transaction('rw', searchTerms, searchChanges, searchState, async () => {
    await searchTerms.filter((row) => row.shard >= indexedShards).delete()
    for (const record of await searchChanges.toArray()) {
      await searchChanges.put({ ...record, rows: record.rows.filter((row) => row.shard < indexedShards) })
    }
    await searchState.put({ key: SEARCH_STATE_KEY, indexedShards })
  })
  let release = () => {}
  const released = new Promise<void>((resolve) => (release = resolve))
  const prototype = MessageDatabase.prototype as unknown as { indexStoredMessages(current: () => boolean): Promise<void> }
  const indexStoredMessages = prototype.indexStoredMessages
  vi.spyOn(prototype, 'indexStoredMessages').mockImplementation(async function (this: MessageDatabase, current: () => boolean) {
    await released
    return indexStoredMessages.call(this, current)
  })
  messageDatabase.close()
  await messageDatabase.open()
  return {
    async release() {
      release()
      await messageDatabase.searchIndexReady()
    },
  }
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
    for (let step = 0; step < 160; step += 1) {
      await writeAtRandom(random, chatIds, messageIds)
      if (step % 40 === 39) {
        await expectIndexAgrees()
        const queries = [...QUERIES, ...(await sampleQueries(random))]
        await expectSearchesAgree(queries)
        const loaded = await chats.loadAllChats()
        if (!loaded.success) throw new Error(loaded.error)
        for (const query of queries) {
          const normalized = query.trim().toLowerCase()
          if (normalized && planQuery(normalized).kind !== 'candidates') expect(await answeredFromIndex(query, loaded.chats), JSON.stringify(query)).toBe(true)
        }
      }
    }
  }, PROPERTY_RUN_TIME_LIMIT)

  it.each([0, 1, 37])('answers what a plain scan answers while stored messages are indexed, and after (%i shards done)', async (indexedShards) => {
    const random = randomSource(100 + indexedShards)
    let clock = 1_000_000
    vi.spyOn(Date, 'now').mockImplementation(() => (clock += 1 + random.below(3)))
    const chatIds: string[] = []
    const messageIds: string[] = []
    for (let step = 0; step < 60; step += 1) await writeAtRandom(random, chatIds, messageIds)
    const indexing = await rewindIndexing(indexedShards)
    const loaded = await chats.loadAllChats()
    if (!loaded.success) throw new Error(loaded.error)
    expect(await chats.searchAmong('a', loaded.chats)).toMatchObject({ success: true, indexing: true })
    for (let step = 0; step < 60; step += 1) {
      await writeAtRandom(random, chatIds, messageIds)
      if (step % 30 === 29) await expectSearchesAgree([...QUERIES, ...(await sampleQueries(random))])
    }
    // Writes go on while the shards are indexed: a shard's messages may change between its reading and its rows.
    const building = indexing.release()
    for (let step = 0; step < 40; step += 1) await writeAtRandom(random, chatIds, messageIds)
    await building
    expect(await messageDatabase.searchState.get(SEARCH_STATE_KEY)).toEqual({ key: SEARCH_STATE_KEY, indexedShards: SHARD_COUNT })
    await expectIndexAgrees()
    await expectSearchesAgree([...QUERIES, ...(await sampleQueries(random))])
  }, PROPERTY_RUN_TIME_LIMIT)

  it('finds the messages of a conversation whose record is newer than its messages, and none of a deleted one', async () => {
    const chatId = await newChatId()
    await messages.createMessage(chatId, 'where is the 茶壶 🫖?', 'user')
    await messages.createMessage(chatId, 'last words', 'assistant')
    expect(await searchedIds('茶壶 🫖')).toEqual([chatId])
    expect(await searchedIds('🫖')).toEqual([chatId])
    await chats.deleteChat(chatId)
    expect(await searchedIds('茶壶 🫖')).toEqual([])
    expect(await messageDatabase.searchTerms.count()).toBe(0)
  })
})

describe('a write that fails half-way', () => {
  let chatId: string
  let first: string
  let second: string
  beforeEach(async () => {
    chatId = await newChatId()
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

/** A text of `length` units drawn from `alphabet` (code units from `first`, `count` of them), seeded. */
function randomText(seed: number, length: number, first: number, count: number): string {
  const random = randomSource(seed)
  return String.fromCharCode(...Array.from({ length }, () => first + random.below(count)))
}

describe('hostile texts', () => {
  it.each([
    // One word of 100 KB, then Chinese without white space whose adjacent pairs are nearly all distinct.
    ['a 100 KB word', randomText(7, 100_000, 0x61, 26)],
    ['random Chinese characters', randomText(8, 50_000, 0x4e00, 0x5200)],
    ['lone surrogate halves and zero-width joiners', randomText(9, 20_000, 0xd7f0, 0x30) + '\u200d'.repeat(500)],
  ])('%s: index rows bounded by a fraction of the length, and any piece of it found', async (_name, text) => {
    const random = randomSource(text.length)
    const [holding, other] = [await newChatId(), await newChatId()]
    await messages.createMessage(holding, text, 'assistant')
    await messages.createMessage(other, 'nothing of the kind', 'user')
    await messageDatabase.searchIndexReady()
    await expectIndexAgrees()
    // A row per distinct unit (at most one per unit of the text) and per piece (one per 16 units or so).
    expect(await messageDatabase.searchTerms.count()).toBeLessThan(text.length / 2)
    const loaded = await chats.loadAllChats()
    if (!loaded.success) throw new Error(loaded.error)
    for (const length of [1, 2, 5, 17, 18, 40]) {
      const start = random.below(text.length - length)
      const query = text.slice(start, start + length)
      if (!query.trim()) continue
      expect((await searchedAmong(query, loaded.chats)).map((chat) => chat.id), `${length} units at ${start}`).toEqual([holding])
    }
  })
})

describe('a message too long to count within its write', () => {
  const LONG_TEXT = randomText(11, 60_000, 0x4e00, 0x5200)
  let chatId: string
  let id: string
  beforeEach(async () => {
    chatId = await newChatId()
    const created = await messages.createMessage(chatId, `${LONG_TEXT} teapot`, 'assistant')
    if (!created.success) throw new Error(created.error)
    id = created.message.id
  })

  /** Waits until part of the message's terms are counted, and the rest not yet. */
  async function countedInPart(): Promise<void> {
    for (;;) {
      const entry = await messageDatabase.searchUnindexed.get(id)
      if (entry === undefined) throw new Error('counted whole before it could be written again')
      if ((entry.termsCounted ?? 0) > 0) return
      await new Promise((resolve) => setTimeout(resolve))
    }
  }

  it('is found from its text at once, and its terms are counted after the write', async () => {
    expect(await searchedIds('teapot')).toEqual([chatId])
    expect(await searchedIds(LONG_TEXT.slice(30_000, 30_012))).toEqual([chatId])
    await messageDatabase.searchIndexReady()
    expect(await messageDatabase.searchUnindexed.count()).toBe(0)
    await expectIndexAgrees()
    expect(await searchedIds(LONG_TEXT.slice(30_000, 30_012))).toEqual([chatId])
  })

  it.each([
    ['edited to a short text', () => messages.updateMessage(id, { content: 'only a kettle' })],
    ['edited to another long text', () => messages.updateMessage(id, { content: LONG_TEXT.slice(0, 40_000) })],
    ['deleted', () => messages.deleteMessage(id)],
    ['deleted with its conversation', () => chats.deleteChat(chatId)],
  ] as const)('leaves the index agreeing with the messages when %s while its terms are counted', async (_name, write) => {
    await countedInPart()
    await write()
    await messageDatabase.searchIndexReady()
    await expectIndexAgrees()
    await expectSearchesAgree(['teapot', 'kettle', LONG_TEXT.slice(100, 103), LONG_TEXT.slice(50_000, 50_020)])
  })

  it('takes the counting up where it stopped after the store is opened again', async () => {
    await countedInPart()
    messageDatabase.close()
    await messageDatabase.open()
    await messageDatabase.searchIndexReady()
    expect(await messageDatabase.searchUnindexed.count()).toBe(0)
    await expectIndexAgrees()
  })
})

describe('an answer while it arrives', () => {
  it('is found from its saved text without being indexed, and indexed once its final state is stored', async () => {
    const chatId = await newChatId()
    await messages.createMessage(chatId, 'a question', 'user')
    const answer = await messages.createMessage(chatId, '', 'assistant', { status: MessageStatus.WAITING })
    if (!answer.success) throw new Error(answer.error)
    const id = answer.message.id
    await messages.updateMessage(id, { status: MessageStatus.THINKING })
    const rows = await messageDatabase.searchTerms.count()
    const pending = await messageDatabase.searchChanges.count()
    let saved = ''
    for (const piece of ['我们今天讨论', '量子计算的', '未来发展']) {
      saved += piece
      await messages.updateMessage(id, { content: saved })
      expect([await messageDatabase.searchTerms.count(), await messageDatabase.searchChanges.count()]).toEqual([rows, pending])
      expect(await searchedIds(piece)).toEqual([chatId])
    }
    expect(await messageDatabase.searchUnindexed.toArray()).toEqual([{ id, chatId }])
    await messages.updateMessage(id, { status: MessageStatus.COMPLETED, content: `${saved}。` })
    expect(await messageDatabase.searchUnindexed.count()).toBe(0)
    await expectIndexAgrees()
    expect(await searchedIds('量子计算')).toEqual([chatId])
    await messages.deleteMessage(id)
    expect(await searchedIds('量子计算')).toEqual([])
  })
})
