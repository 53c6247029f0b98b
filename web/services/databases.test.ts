import Dexie from 'dexie'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { chatDatabase } from './chatDatabase'
import { imageDatabase } from './imageDatabase'
import { messageDatabase } from './messageDatabase'
import { MessageStatus, type ChatRecord, type ImageRef, type MessageRecord } from './records'
import { captureConsole, databases, resetDatabases, searchIndexAndMessageCounts } from './testDatabases'

const MESSAGE_SCHEMA = { messages: 'id, chatId, role, timestamp, [chatId+timestamp]' }
const UPGRADE_3_LINE = '升级消息数据库到版本3，添加供应商字段支持并迁移数据'
const UPGRADE_4_LINE = '升级消息数据库到版本4，添加MCP Tools字段支持'
const image: ImageRef = { type: 'image', imageId: 1, alt: 'cat.png', mimeType: 'image/png' }

function messageRecord(fields: Partial<MessageRecord> & Pick<MessageRecord, 'id' | 'chatId'>): MessageRecord {
  return { content: 'text', short: '', role: 'user', status: MessageStatus.COMPLETED, timestamp: 1000, ...fields }
}

/** Writes a database the way an earlier version of the page left it. */
async function storeOldDatabase(name: string, version: number, schema: Record<string, string>, fill: (db: Dexie) => Promise<unknown>) {
  const old = new Dexie(name)
  for (let declared = 1; declared <= version; declared += 1) old.version(declared).stores(schema)
  await old.open()
  await fill(old)
  old.close()
}

beforeEach(resetDatabases)
afterEach(() => vi.restoreAllMocks())

describe('opening databases', () => {
  it('creates all three at their newest versions on a first start, without upgrade lines', async () => {
    const lines = captureConsole('log')
    await Promise.all(databases.map((database) => database.open()))
    expect(databases.map((database) => [database.name, database.verno])).toEqual([
      ['ChatDatabase', 2],
      ['MessageDatabase', 7],
      ['ImageDatabase', 1],
    ])
    expect(lines).toEqual([])
  })

  it.each([1, 2])('upgrades "MessageDatabase" version %i: providers split at the first ":"', async (version) => {
    messageDatabase.close()
    await storeOldDatabase('MessageDatabase', version, MESSAGE_SCHEMA, (old) =>
      old.table('messages').bulkPut([
        messageRecord({ id: 'm1', chatId: 'c', model: 'deepseek:deepseek-chat' }),
        messageRecord({ id: 'm2', chatId: 'c', model: 'ollama:llama3:8b' }),
        messageRecord({ id: 'm3', chatId: 'c', model: 'gpt-4o' }),
        messageRecord({ id: 'm4', chatId: 'c' }),
      ]),
    )
    const lines = captureConsole('log')
    await messageDatabase.open()

    const byId = Object.fromEntries((await messageDatabase.messages.toArray()).map((m) => [m.id, [m.provider, m.model]]))
    expect(byId).toEqual({
      m1: ['deepseek', 'deepseek-chat'],
      m2: ['ollama', 'llama3:8b'],
      m3: [undefined, 'gpt-4o'],
      m4: [undefined, undefined],
    })
    expect(lines).toEqual([
      UPGRADE_3_LINE,
      '迁移消息 m1: deepseek:deepseek-chat -> model: deepseek-chat, provider: deepseek',
      '迁移消息 m2: ollama:llama3:8b -> model: llama3:8b, provider: ollama',
      UPGRADE_4_LINE,
    ])
  })

  it('upgrades "MessageDatabase" version 3 with the version 4 line only, records unchanged', async () => {
    messageDatabase.close()
    const stored = messageRecord({ id: 'm1', chatId: 'c', provider: 'ollama', model: 'llama3:8b' })
    await storeOldDatabase('MessageDatabase', 3, MESSAGE_SCHEMA, (old) => old.table('messages').put(stored))
    const lines = captureConsole('log')
    await messageDatabase.open()
    expect(await messageDatabase.getMessage('m1')).toEqual(stored)
    expect(lines).toEqual([UPGRADE_4_LINE])
  })

  it.each([
    ['4, before the search index', 4, MESSAGE_SCHEMA, []],
    // Version 5 held rows of units and pairs only (some of them here stale); they are replaced.
    ['5, with an index without words', 5, { ...MESSAGE_SCHEMA, searchTerms: '[term+shard]', searchChanges: '++seq' }, [
      { term: 116, shard: 3, chats: new Map([['chat-gone', 2]]) },
    ]],
    // Version 6 held pairs and words, the whole index built; its rows and its state are replaced.
    ['6, with pairs and words', 6, { ...MESSAGE_SCHEMA, searchTerms: '[term+shard]', searchChanges: '++seq', searchState: 'key' }, [
      { term: 'where', shard: 5, chats: new Map([['chat-gone', 1]]) },
    ]],
  ] as const)('indexes the messages of a version %s, silently and leaving them as they were', async (_name, version, schema, oldRows) => {
    messageDatabase.close()
    const contents = ['Where is the 茶壶?', 'TEAPOT 😀 and İstanbul', ['see the pot', image], image, '']
    // More records than the indexing takes at once.
    const stored = Array.from({ length: 1200 }, (_, index) =>
      messageRecord({ id: `m${String(index).padStart(4, '0')}`, chatId: `chat-${index % 30}`, content: contents[index % 5], short: `short ${index}` }),
    )
    // An answer left arriving when the page closed: not indexed, yet found.
    stored.push(messageRecord({ id: 'm9999', chatId: 'chat-7', content: '我们今天讨论量子计算的未来', status: MessageStatus.THINKING }))
    await storeOldDatabase('MessageDatabase', version, schema, async (old) => {
      await old.table('messages').bulkPut(stored)
      if (oldRows.length > 0) await old.table('searchTerms').bulkPut([...oldRows])
      if ('searchState' in schema) await old.table('searchState').put({ key: 'index', indexedShards: 64 })
    })
    const lines = captureConsole('log')
    await messageDatabase.searchIndexReady()
    expect(lines).toEqual([])
    expect(await messageDatabase.messages.toArray()).toEqual(stored)
    const { indexed, expected } = await searchIndexAndMessageCounts()
    expect(indexed.size).toBeGreaterThan(0)
    expect(indexed).toEqual(expected)
    expect(await messageDatabase.searchUnindexed.toArray()).toEqual([{ id: 'm9999', chatId: 'chat-7' }])
    const among = new Set(['chat-7', 'chat-8'])
    expect(await messageDatabase.chatIdsHolding('量子计算', among)).toEqual({ chatIds: new Set(['chat-7']), indexing: false })
    expect(await messageDatabase.chatIdsHolding('the pot', among)).toEqual({ chatIds: new Set(['chat-7']), indexing: false })
  })

  it('upgrades "ChatDatabase" version 1 silently, keeping its records', async () => {
    chatDatabase.close()
    const stored: ChatRecord = { id: 'c1', short: 't', time: 1, updated: 2, lastMsgPreview: 'p', messageCount: 3 }
    await storeOldDatabase('ChatDatabase', 1, { chats: 'id, time, updated' }, (old) => old.table('chats').put(stored))
    const lines = captureConsole('log')
    await chatDatabase.open()
    expect(chatDatabase.verno).toBe(2)
    expect(await chatDatabase.getChatById('c1')).toEqual(stored)
    expect(lines).toEqual([])
  })
})

describe('ChatDatabase', () => {
  it('lists conversations newest updated first, equal times by descending id, with its log lines', async () => {
    const base = { short: '', time: 1, lastMsgPreview: '', messageCount: 0 }
    await chatDatabase.chats.bulkPut([
      { ...base, id: 'a', updated: 5 },
      { ...base, id: 'b', updated: 9 },
      { ...base, id: 'c', updated: 5 },
    ])
    const lines = captureConsole('log')
    expect((await chatDatabase.getAllChats()).map((chat) => chat.id)).toEqual(['b', 'c', 'a'])
    expect(lines[0]).toBe('[ChatDatabase] 开始查询所有聊天记录...')
    expect(lines[1]).toMatch(/^\[ChatDatabase\] 查询到 3 个聊天记录: \[/)
  })

  it('lists a table of many pages in the order of one whole read of its `updated` index, backwards', async () => {
    // Few distinct times, so that many records tie, across the pages the table is read in.
    const ids = Array.from({ length: 1_234 }, (_, index) => `${(index * 7_919) % 1_234}`.padStart(4, '0'))
    await chatDatabase.chats.bulkPut(ids.map((id, index) => ({ id, short: '', time: 1, updated: (index * 31) % 17, lastMsgPreview: '', messageCount: 0 })))
    const whole = (await chatDatabase.chats.orderBy('updated').toArray()).reverse()
    captureConsole('log')
    expect((await chatDatabase.getAllChats()).map((chat) => chat.id)).toEqual(whole.map((chat) => chat.id))
  })

  it('logs and passes on a failed listing', async () => {
    const errors = captureConsole('error')
    chatDatabase.close()
    await expect(chatDatabase.getAllChats()).rejects.toThrow()
    expect(errors[0]).toMatch(/^\[ChatDatabase\] 查询聊天记录失败:/)
  })

  it('creates a new conversation record', async () => {
    const record = await chatDatabase.createNewChat('', 7)
    expect(record).toMatchObject({ short: '', lastMsgPreview: '新的对话', messageCount: 0, historyMsgCount: 7 })
    expect(record.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    expect(record.updated).toBe(record.time)
    expect(await chatDatabase.getChatById(record.id)).toEqual(record)
  })
})

describe('MessageDatabase statistics', () => {
  let chatId: string
  beforeEach(async () => {
    chatId = (await chatDatabase.createNewChat('', 10)).id
  })

  async function stats() {
    const chat = await chatDatabase.getChatById(chatId)
    return [chat?.messageCount, chat?.lastMsgPreview]
  }

  it.each([
    ['a 20-unit text stays whole', 'x'.repeat(20), 'x'.repeat(20)],
    ['a 21-unit text is cut', 'x'.repeat(21), `${'x'.repeat(20)}...`],
    ['an empty answer placeholder', '', ''],
    ['an image alone', image, '[图片消息]'],
    ['a list whose first text is empty', ['', image], '[多媒体消息]'],
    ['a list of images', [image], '[多媒体消息]'],
    ['an emoji across the cut', `${'x'.repeat(19)}😀`, `${'x'.repeat(19)}...`],
  ])('counts the last message and previews it: %s', async (_name, content, preview) => {
    await messageDatabase.addMessage(messageRecord({ id: 'first', chatId, content: 'earlier', timestamp: 1 }))
    await messageDatabase.addMessage(messageRecord({ id: 'last', chatId, content, timestamp: 2 }))
    expect(await stats()).toEqual([2, preview])
  })

  it('follows content updates but not an update to an empty text', async () => {
    await messageDatabase.addMessage(messageRecord({ id: 'm', chatId, content: 'before' }))
    await messageDatabase.updateMessage('m', { content: 'after' })
    expect(await stats()).toEqual([1, 'after'])
    await chatDatabase.chats.update(chatId, { lastMsgPreview: 'kept' })
    await messageDatabase.updateMessage('m', { content: '' })
    expect((await messageDatabase.getMessage('m'))?.content).toBe('')
    expect(await stats()).toEqual([1, 'kept'])
  })

  it('follows deletions down to an empty conversation; unknown ids change nothing', async () => {
    await messageDatabase.addMessage(messageRecord({ id: 'a', chatId, content: 'one', timestamp: 1 }))
    await messageDatabase.addMessage(messageRecord({ id: 'b', chatId, content: 'two', timestamp: 2 }))
    await messageDatabase.deleteMessage('b')
    expect(await stats()).toEqual([1, 'one'])
    await messageDatabase.deleteMessage('missing')
    await messageDatabase.updateMessage('missing', { content: 'x' })
    expect(await stats()).toEqual([1, 'one'])
    await messageDatabase.deleteMessage('a')
    expect(await stats()).toEqual([0, ''])
  })

  it('leaves a missing conversation record missing', async () => {
    await messageDatabase.addMessage(messageRecord({ id: 'm', chatId: 'no-such-chat' }))
    expect(await chatDatabase.getChatById('no-such-chat')).toBeUndefined()
  })

  it('keeps a stored message when its statistics cannot be written', async () => {
    const errors = captureConsole('error')
    chatDatabase.close()
    const stored = await messageDatabase.addMessage(messageRecord({ id: 'm', chatId }))
    expect(await messageDatabase.getMessage('m')).toEqual(stored)
    expect(errors[0]).toMatch(/^\[MessageDatabase\] 更新聊天统计失败:/)
  })

  it('ends with the right figures when inserts overlap', async () => {
    await Promise.all(
      Array.from({ length: 12 }, (_, index) =>
        messageDatabase.addMessage(messageRecord({ id: `m${index}`, chatId, content: `text ${index}`, timestamp: 5 })),
      ),
    )
    expect(await stats()).toEqual([12, 'text 11'])
  })
})

describe('MessageDatabase order', () => {
  it('keeps insertion order for messages stored in the same millisecond', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(5000)
    // Ids chosen so that an order by id would put the answer first.
    await messageDatabase.addMessage(messageRecord({ id: 'zz-question', chatId: 'c', timestamp: Date.now() }))
    await messageDatabase.addMessage(messageRecord({ id: 'aa-answer', chatId: 'c', timestamp: Date.now() }))
    await messageDatabase.addMessage(messageRecord({ id: 'mm-later', chatId: 'c', timestamp: 4000 }))
    const listed = await messageDatabase.getChatMessages('c')
    expect(listed.map((message) => [message.id, message.timestamp])).toEqual([
      ['zz-question', 5000],
      ['aa-answer', 5001],
      ['mm-later', 5002],
    ])
  })

  it('leaves times alone in other conversations and on replacing a stored record', async () => {
    await messageDatabase.addMessage(messageRecord({ id: 'a', chatId: 'c1', timestamp: 10 }))
    await messageDatabase.addMessage(messageRecord({ id: 'b', chatId: 'c2', timestamp: 10 }))
    await messageDatabase.addMessage(messageRecord({ id: 'a', chatId: 'c1', timestamp: 10, content: 'replaced' }))
    expect((await messageDatabase.getMessage('a'))?.timestamp).toBe(10)
    expect((await messageDatabase.getMessage('b'))?.timestamp).toBe(10)
  })

  it('orders stored ties (from before this rule) by ascending id', async () => {
    await messageDatabase.messages.bulkPut([
      messageRecord({ id: 'b', chatId: 'c', timestamp: 3 }),
      messageRecord({ id: 'a', chatId: 'c', timestamp: 3 }),
      messageRecord({ id: 'z', chatId: 'c', timestamp: 1 }),
    ])
    expect((await messageDatabase.getChatMessages('c')).map((message) => message.id)).toEqual(['z', 'a', 'b'])
  })
})

describe('MessageDatabase scan', () => {
  it('finds matching conversations across every page of the table', async () => {
    // More records than one page, with matches on the first and the last page.
    // More records than one page, with matches on the first and the last page, in more conversations than are
    // read one by one.
    const records = Array.from({ length: 4500 }, (_, index) =>
      messageRecord({ id: `m${String(index).padStart(5, '0')}`, chatId: `chat-${index % 700}`, content: `text ${index}` }),
    )
    records[0].content = 'needle at the start'
    records[4499].content = 'needle at the end'
    records[4498].content = 'needle of a conversation not asked about'
    await messageDatabase.messages.bulkPut(records)

    const among = new Set(Array.from({ length: 699 }, (_, index) => `chat-${index}`).filter((chatId) => chatId !== `chat-${4498 % 700}`))
    const found = await messageDatabase.chatIdsWithMessagesWhere((record) => String(record.content).includes('needle'), among)
    expect([...found].sort()).toEqual(['chat-0', `chat-${4499 % 700}`].sort())
  })
})

describe('ImageDatabase', () => {
  it('numbers images from 1 and stamps them with a date', async () => {
    const blob = new Blob(['png'], { type: 'image/png' })
    const first = await imageDatabase.addImage({ name: 'a.png', blob, mimeType: 'image/png', size: 3 })
    const second = await imageDatabase.addImage({ name: 'b.png', blob, mimeType: 'image/png', size: 3 })
    expect([first, second]).toEqual([1, 2])
    expect((await imageDatabase.getImage(1))?.createdAt).toBeInstanceOf(Date)
    expect(await imageDatabase.getBlobUrl(99)).toBeNull()
  })
})
