// The data layer on Chromium's real IndexedDB and local storage, through a test-only harness page.
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { serveHarness, type ServedHarness } from '../tools/test-support/harness'
import type { DataHarness } from '../tools/test-support/harness-pages/data/main'
import { launchBrowser, type TestBrowser } from '../tools/test-support/browser'

declare const dataHarness: DataHarness

let server: ServedHarness
let browser: TestBrowser

beforeAll(async () => {
  server = await serveHarness('data')
  browser = await launchBrowser()
})

afterAll(async () => {
  await browser?.close()
  await server?.close()
})

async function openHarness(consoleLines: string[] = []): Promise<Page> {
  const page = await browser.context.newPage()
  page.on('console', (message) => consoleLines.push(message.text()))
  await page.goto(`${server.url}/index.html`)
  await page.waitForFunction(() => 'dataHarness' in window)
  return page
}

/** Starts a test from empty databases (the first test runs on the fresh profile as it is). */
async function openWithEmptyDatabases(): Promise<Page> {
  const page = await openHarness()
  await page.evaluate(() =>
    Promise.all(
      [dataHarness.chatDatabase, dataHarness.messageDatabase, dataHarness.imageDatabase].map((database) =>
        database.delete({ disableAutoOpen: false }),
      ),
    ),
  )
  return page
}

describe('databases on a first start', () => {
  it('are created at their newest versions without any upgrade line', async () => {
    const lines: string[] = []
    const page = await openHarness(lines)
    const opened = await page.evaluate(async () => {
      const databases = [dataHarness.chatDatabase, dataHarness.messageDatabase, dataHarness.imageDatabase]
      await Promise.all(databases.map((database) => database.open()))
      const native = await indexedDB.databases()
      return {
        declared: databases.map((database) => [database.name, database.verno]),
        native: Object.fromEntries(native.map((database) => [database.name, database.version])),
      }
    })
    expect(opened.declared).toEqual([
      ['ChatDatabase', 2],
      ['MessageDatabase', 7],
      ['ImageDatabase', 1],
    ])
    // Dexie stores version n as IndexedDB version 10 n.
    expect(opened.native).toEqual({ ChatDatabase: 20, MessageDatabase: 70, ImageDatabase: 10 })
    expect(lines.filter((line) => line.includes('升级') || line.includes('迁移'))).toEqual([])
    await page.close()
  })
})

describe('data services on real IndexedDB', () => {
  it('keep a conversation, its messages in insertion order, its figures, search and deletion', async () => {
    const page = await openWithEmptyDatabases()
    const outcome = await page.evaluate(async () => {
      const { chats, messages } = dataHarness
      const created = await chats.createChat('', 10)
      if (!created.success) throw new Error(created.error)
      const chatId = created.chat.id
      // A question and its answer placeholder stored within the same millisecond.
      const realNow = Date.now
      const frozen = realNow()
      Date.now = () => frozen
      const question = await messages.createMessage(chatId, 'Where is the 茶壶 😀?', 'user')
      const answer = await messages.createMessage(chatId, '', 'assistant', {
        status: 'waiting' as never,
        model: 'llama3:8b',
        provider: 'ollama',
      })
      Date.now = realNow
      if (!question.success || !answer.success) throw new Error('create failed')
      await messages.updateMessage(answer.message.id, { content: `${'x'.repeat(19)}😀 and more`, status: 'completed' as never })
      const loaded = await chats.loadChatWithMessages(chatId)
      const found = await chats.searchChats(' 茶壶 ')
      const afterCut = await messages.deleteMessageAndAfter(answer.message.id)
      const record = await dataHarness.chatDatabase.getChatById(chatId)
      await chats.updateChat(chatId, { systemPrompt: 'be brief', topP: 0.9 })
      const other = await chats.createChat('other', 3)
      const listed = await chats.loadAllChats()
      const deleted = await chats.deleteChat(chatId)
      const next = await chats.findNextActiveChat(chatId)
      return {
        order: loaded.success ? loaded.messages.map((message) => message.role) : [],
        times: loaded.success ? loaded.messages.map((message) => message.timestamp - frozen) : [],
        foundIds: found.success ? found.chats.map((chat) => chat.id) : [],
        chatId,
        afterCut,
        answerId: answer.message.id,
        figures: [record?.messageCount, record?.lastMsgPreview],
        listedChat: listed.success ? listed.chats.find((chat) => chat.id === chatId) : undefined,
        otherId: other.success ? other.chat.id : '',
        deleted,
        remaining: await dataHarness.messageDatabase.getChatMessages(chatId),
        next,
      }
    })
    expect(outcome.order).toEqual(['user', 'assistant'])
    expect(outcome.times).toEqual([0, 1])
    expect(outcome.foundIds).toEqual([outcome.chatId])
    expect(outcome.afterCut).toEqual({ success: true, deletedMessageIds: [outcome.answerId] })
    expect(outcome.figures).toEqual([1, 'Where is the 茶壶 😀?'])
    expect(outcome.listedChat).toMatchObject({ id: outcome.chatId, systemPrompt: 'be brief', topP: 0.9 })
    expect(outcome.deleted).toEqual({ success: true })
    expect(outcome.remaining).toEqual([])
    expect(outcome.next).toMatchObject({ success: true, nextActiveChatId: outcome.otherId })
    await page.close()
  })

  it('keep image data and hand out object URLs that show it', async () => {
    const page = await openWithEmptyDatabases()
    const outcome = await page.evaluate(async () => {
      const { images } = dataHarness
      const bytes = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10])
      const id = await images.addImage(new File([bytes], 'cat.png', { type: 'image/png' }))
      const record = await images.findById(id)
      const [first, second] = [await images.getBlobUrl(id), await images.getBlobUrl(id)]
      images.releaseBlobUrl(first!)
      images.releaseBlobUrl(first!)
      const stillShown = new Uint8Array(await (await fetch(second!)).arrayBuffer())
      const releasedFails = await fetch(first!).then(
        () => false,
        () => true,
      )
      await images.deleteImage(id)
      return {
        id,
        record: record && { name: record.name, mimeType: record.mimeType, size: record.size, blobType: record.blob.type },
        stored: Array.from(new Uint8Array(await record!.blob.arrayBuffer())),
        differentUrls: first !== second,
        stillShown: Array.from(stillShown),
        releasedFails,
        afterDelete: await images.findById(id),
      }
    })
    const bytes = [137, 80, 78, 71, 13, 10, 26, 10]
    expect(outcome).toEqual({
      id: 1,
      record: { name: 'cat.png', mimeType: 'image/png', size: 8, blobType: 'image/png' },
      stored: bytes,
      differentUrls: true,
      stillShown: bytes,
      releasedFails: true,
      afterDelete: null,
    })
    await page.close()
  })

  it('upgrade a "MessageDatabase" stored at version 2', async () => {
    const page = await openWithEmptyDatabases()
    const lines: string[] = []
    page.on('console', (message) => lines.push(message.text()))
    const models = await page.evaluate(async () => {
      const { Dexie, messageDatabase } = dataHarness
      messageDatabase.close()
      const old = new Dexie('MessageDatabase')
      const schema = { messages: 'id, chatId, role, timestamp, [chatId+timestamp]' }
      old.version(1).stores(schema)
      old.version(2).stores(schema)
      const base = { chatId: 'c', content: 'x', short: 'x', role: 'assistant', status: 'completed', timestamp: 1 }
      await old.table('messages').bulkPut([
        { ...base, id: 'm1', model: 'deepseek:deepseek-chat' },
        { ...base, id: 'm2', model: 'ollama:llama3:8b' },
        { ...base, id: 'm3', model: 'gpt-4o' },
      ])
      old.close()
      await messageDatabase.open()
      const records = await messageDatabase.messages.toArray()
      return records.map((record) => [record.id, record.provider ?? null, record.model])
    })
    expect(models).toEqual([
      ['m1', 'deepseek', 'deepseek-chat'],
      ['m2', 'ollama', 'llama3:8b'],
      ['m3', null, 'gpt-4o'],
    ])
    expect(lines).toEqual([
      '升级消息数据库到版本3，添加供应商字段支持并迁移数据',
      '迁移消息 m1: deepseek:deepseek-chat -> model: deepseek-chat, provider: deepseek',
      '迁移消息 m2: ollama:llama3:8b -> model: llama3:8b, provider: ollama',
      '升级消息数据库到版本4，添加MCP Tools字段支持',
    ])
    await page.close()
  })
})

describe('the search index on real IndexedDB', () => {
  it('is built after the upgrade of a version 4 store, answers meanwhile, and follows edits, cuts and deletions', async () => {
    const page = await openWithEmptyDatabases()
    const outcome = await page.evaluate(async () => {
      const { Dexie, chatDatabase, messageDatabase, chats, messages } = dataHarness
      const chatIds = ['chat-a', 'chat-b', 'chat-c']
      await chatDatabase.chats.bulkPut(
        chatIds.map((id, index) => ({ id, short: '', time: 1, updated: 10 - index, lastMsgPreview: '', messageCount: 0 })),
      )
      messageDatabase.close()
      const old = new Dexie('MessageDatabase')
      const schema = { messages: 'id, chatId, role, timestamp, [chatId+timestamp]' }
      for (let version = 1; version <= 4; version += 1) old.version(version).stores(schema)
      const base = { short: '', role: 'user', status: 'completed' }
      await old.table('messages').bulkPut([
        { ...base, id: 'a1', chatId: 'chat-a', content: 'Where is the 茶壶 🫖?', timestamp: 1 },
        { ...base, id: 'a2', chatId: 'chat-a', content: 'On the shelf', timestamp: 2 },
        { ...base, id: 'b1', chatId: 'chat-b', content: ['A TEAPOT, see', { type: 'image', imageId: 1, alt: 'kettle.png', mimeType: 'image/png' }], timestamp: 1 },
        { ...base, id: 'c1', chatId: 'chat-c', content: 'tea pot, but apart', timestamp: 1 },
        // The last message gives the preview, so the earlier one is found through the index only.
        { ...base, id: 'c2', chatId: 'chat-c', content: 'last words', timestamp: 2 },
      ])
      old.close()
      await messageDatabase.open()

      const search = async (query: string) => {
        const result = await chats.searchChats(query)
        return result.success ? result.chats.map((chat) => chat.id) : result.error
      }
      const queries = ['茶', '🫖', 'teapot', 'tea', 'kettle', 'nowhere']
      const afterUpgrade = Object.fromEntries(await Promise.all(queries.map(async (query) => [query, await search(query)])))
      await messages.updateMessage('c1', { content: 'now a teapot too' })
      await messages.deleteMessageAndAfter('a1')
      await chats.deleteChat('chat-b')
      const afterWrites = Object.fromEntries(await Promise.all(queries.map(async (query) => [query, await search(query)])))
      await messageDatabase.searchIndexReady()
      return { afterUpgrade, afterWrites, rows: await messageDatabase.searchTerms.count() }
    })
    expect(outcome.afterUpgrade).toEqual({
      茶: ['chat-a'],
      '🫖': ['chat-a'],
      teapot: ['chat-b'],
      tea: ['chat-b', 'chat-c'],
      kettle: [],
      nowhere: [],
    })
    expect(outcome.afterWrites).toEqual({ 茶: [], '🫖': [], teapot: ['chat-c'], tea: ['chat-c'], kettle: [], nowhere: [] })
    expect(outcome.rows).toBeGreaterThan(0)
    await page.close()
  })
})

describe('preferences', () => {
  const changed = {
    historyMsgCount: 4,
    replyStyle: 'concise',
    enableAiSummary: true,
    enableSeparateSummaryModel: true,
    summaryModel: 'deepseek-chat',
    summaryProvider: 'deepseek',
    enableGlobalShortcut: true,
    globalShortcut: 'Control+Shift+K',
    sendMessageWithModifier: true,
    newChatShortcut: 'CommandOrControl+M',
    showTokenUsage: false,
    theme: 'dark',
    messageScrollBehavior: 'top',
    showEditConfigMenu: false,
  }

  async function applyAll(page: Page) {
    await page.evaluate((values) => {
      const store = dataHarness.settings()
      store.setHistoryMsgCount(values.historyMsgCount)
      store.setReplyStyle(values.replyStyle as never)
      store.setEnableAiSummary(values.enableAiSummary)
      store.setEnableSeparateSummaryModel(values.enableSeparateSummaryModel)
      store.setSummaryModel(values.summaryModel, values.summaryProvider)
      store.setEnableGlobalShortcut(values.enableGlobalShortcut)
      store.setGlobalShortcut(values.globalShortcut)
      store.setSendMessageWithModifier(values.sendMessageWithModifier)
      store.setNewChatShortcut(values.newChatShortcut)
      store.setShowTokenUsage(values.showTokenUsage)
      store.setTheme(values.theme as never)
      store.setMessageScrollBehavior(values.messageScrollBehavior as never)
      store.setShowEditConfigMenu(values.showEditConfigMenu)
    }, changed)
  }

  function readAll(page: Page) {
    return page.evaluate((names) => {
      const store = dataHarness.settings() as unknown as Record<string, unknown>
      return Object.fromEntries(names.map((name) => [name, store[name]]))
    }, Object.keys(changed))
  }

  it('persist across a reload', async () => {
    const page = await openHarness()
    await page.evaluate(() => localStorage.clear())
    await page.reload()
    const defaults = await readAll(page)
    expect(defaults).toMatchObject({ historyMsgCount: 10, theme: 'system', globalShortcut: 'Alt+Shift+Space', showTokenUsage: true })
    expect(await page.evaluate(() => Object.keys(localStorage).filter((key) => key.startsWith('setting/')).length)).toBe(14)
    await applyAll(page)
    await page.reload()
    expect(await readAll(page)).toEqual(changed)
    await page.close()
  })

  it('follow a change made in another tab', async () => {
    const watching = await openHarness()
    await watching.evaluate(() => localStorage.clear())
    await watching.reload()
    await readAll(watching)
    const changing = await openHarness()
    await applyAll(changing)
    await expect.poll(() => readAll(watching)).toEqual(changed)
    await watching.close()
    await changing.close()
  })
})
