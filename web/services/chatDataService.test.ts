import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ChatDataService } from './chatDataService'
import { chatDatabase } from './chatDatabase'
import { MessageDataService } from './messageDataService'
import { messageDatabase } from './messageDatabase'
import { reactive } from 'vue'
import { beginAnswer } from './answersInProgress'
import { MessageStatus, type Chat, type ImageRef } from './records'
import { captureConsole, resetDatabases } from './testDatabases'

const service = ChatDataService.getInstance()
const messages = MessageDataService.getInstance()
const image: ImageRef = { type: 'image', imageId: 1, alt: 'secret-word.png', mimeType: 'image/png' }

beforeEach(resetDatabases)
afterEach(() => vi.restoreAllMocks())

/** Each call is a later millisecond, so "updated" orders follow the order of the steps. */
function advancingClock() {
  let now = 1_000_000
  vi.spyOn(Date, 'now').mockImplementation(() => (now += 10))
}

async function newChat(title = ''): Promise<Chat> {
  const result = await service.createChat(title, 10)
  if (!result.success) throw new Error(result.error)
  return result.chat
}

async function ids(result: Promise<{ success: boolean; chats?: Chat[] }>) {
  return (await result).chats?.map((chat) => chat.id)
}

describe('createChat and loading', () => {
  it('creates a conversation as handed out, without "updated"', async () => {
    const lines = captureConsole('log')
    const chat = await newChat()
    expect(chat).toEqual({
      id: expect.any(String),
      short: '',
      time: expect.any(Number),
      lastMsgPreview: '新的对话',
      messageCount: 0,
      pinned: false,
      systemPrompt: undefined,
      historyMsgCount: 10,
      temperature: undefined,
      maxTokens: undefined,
      topP: undefined,
      frequencyPenalty: undefined,
    })
    expect(lines).toContain(`[ChatDataService] 聊天创建成功: ${chat.id}`)
  })

  it('loads a conversation with its messages in order, and refuses an unknown id', async () => {
    const chat = await newChat()
    const question = await messages.createMessage(chat.id, 'Q', 'user')
    const answer = await messages.createMessage(chat.id, '', 'assistant', { status: MessageStatus.WAITING })
    await messages.updateMessage(answer.success ? answer.message.id : '', { status: MessageStatus.ERROR })
    const lines = captureConsole('log')
    const loaded = await service.loadChatWithMessages(chat.id)
    if (!loaded.success) throw new Error(loaded.error)
    expect(loaded.chat).toMatchObject({ messageCount: 2, lastMsgPreview: '' })
    expect(loaded.messages.map((message) => message.id)).toEqual([
      question.success && question.message.id,
      answer.success && answer.message.id,
    ])
    expect(loaded.messages[1]).toMatchObject({ short: '', errorMsg: 'Unknown error', tools: undefined })
    expect(lines).toContain(`[ChatDataService] 聊天加载成功: ${chat.id}, 消息数量: 2`)
    expect(await service.loadChatWithMessages('nope')).toEqual({ success: false, error: '聊天不存在: nope' })
  })

  it('fills the gaps of old or null fields when handing records out', () => {
    const record = { id: 'c', short: 't', time: 1, updated: 2, pinned: null } as never
    expect(service.toChatObject(record)).toMatchObject({ lastMsgPreview: '', messageCount: 0, pinned: false })
  })
})

describe('updateChat', () => {
  it('stores the known fields (nulls included) and the memory rows, drops the others and moves the conversation first', async () => {
    advancingClock()
    const older = await newChat('older')
    await newChat('newer')
    const lines = captureConsole('log')
    await service.updateChat(older.id, {
      systemPrompt: 'be brief',
      historyMsgCount: 0,
      temperature: 0.2,
      maxTokens: 512,
      topP: null,
      frequencyPenalty: 0.5,
      memoryTable: [{ keyword: 'k', content: 'c' }],
      short: undefined,
    })
    const stored = await chatDatabase.getChatById(older.id)
    expect(stored).toMatchObject({ short: 'older', systemPrompt: 'be brief', historyMsgCount: 0, temperature: 0.2, maxTokens: 512, topP: null, frequencyPenalty: 0.5 })
    expect(stored?.memoryTable).toEqual([{ keyword: 'k', content: 'c' }])
    expect(lines).toContain(`[ChatDataService] 聊天更新成功: ${older.id}`)
    expect((await ids(service.loadAllChats()))?.[0]).toBe(older.id)
  })

  it('refreshes "updated" with no known field, and answers success for an unknown id', async () => {
    advancingClock()
    const chat = await newChat()
    const before = (await chatDatabase.getChatById(chat.id))!.updated
    await service.updateChat(chat.id, {})
    expect((await chatDatabase.getChatById(chat.id))!.updated).toBeGreaterThan(before)
    expect(await service.updateChat('nope', { short: 'x' })).toEqual({ success: true })
    expect(await chatDatabase.getChatById('nope')).toBeUndefined()
  })
})

describe('deleteChat', () => {
  it('removes the record and all of its messages only', async () => {
    const doomed = await newChat()
    const kept = await newChat()
    await messages.createMessage(doomed.id, 'Q', 'user')
    await messages.createMessage(kept.id, 'Q', 'user')
    expect(await service.deleteChat(doomed.id)).toEqual({ success: true })
    expect(await ids(service.loadAllChats())).toEqual([kept.id])
    expect(await messageDatabase.getChatMessages(doomed.id)).toEqual([])
    expect(await messageDatabase.getChatMessages(kept.id)).toHaveLength(1)
  })

  it('leaves no message without its conversation when the record cannot be removed', async () => {
    const chat = await newChat()
    await messages.createMessage(chat.id, 'Q', 'user')
    vi.spyOn(chatDatabase, 'deleteChat').mockRejectedValueOnce(new Error('locked'))
    captureConsole('error')
    expect(await service.deleteChat(chat.id)).toEqual({ success: false, error: 'locked' })
    expect(await messageDatabase.getChatMessages(chat.id)).toEqual([])
    expect(await chatDatabase.getChatById(chat.id)).toMatchObject({ messageCount: 0, lastMsgPreview: '' })
    expect(await service.deleteChat(chat.id)).toEqual({ success: true })
  })

  it('removes nothing when the messages cannot be removed', async () => {
    const chat = await newChat()
    await messages.createMessage(chat.id, 'Q', 'user')
    vi.spyOn(messageDatabase, 'deleteChatMessages').mockRejectedValueOnce(new Error('locked'))
    captureConsole('error')
    expect((await service.deleteChat(chat.id)).success).toBe(false)
    expect(await chatDatabase.getChatById(chat.id)).toMatchObject({ messageCount: 1 })
  })
})

describe('searchChats', () => {
  let titled: Chat, byMessage: Chat, byList: Chat
  beforeEach(async () => {
    advancingClock()
    titled = await newChat('Notes on a Teapot')
    byMessage = await newChat()
    await messages.createMessage(byMessage.id, `${'x'.repeat(60)} the TEAPOT is here`, 'user')
    await messages.createMessage(byMessage.id, 'unrelated last answer', 'assistant')
    byList = await newChat()
    await messages.createMessage(byList.id, ['see teapot', image], 'user')
    const imageOnly = await newChat()
    await messages.createMessage(imageOnly.id, [image], 'user')
    const thoughtOnly = await newChat()
    const answer = await messages.createMessage(thoughtOnly.id, 'plain', 'assistant')
    await messages.updateMessage(answer.success ? answer.message.id : '', { thinkContent: 'teapot secret-word' })
  })

  it.each([
    ['capitals and surrounding spaces', '  TEAPOT ', () => [byList.id, byMessage.id, titled.id]],
    ['image names and reasoning are not searched', 'secret-word', () => []],
  ])('%s', async (_name, query, expected) => {
    const lines = captureConsole('log')
    expect(await ids(service.searchChats(query))).toEqual(expected())
    expect(lines).toContain(`[ChatDataService] 搜索完成，找到 ${expected().length} 个匹配的聊天`)
  })

  it('answers what loadAllChats answers for a blank query', async () => {
    expect(await service.searchChats('   ')).toEqual(await service.loadAllChats())
  })

  it('still matches titles and previews when the messages cannot be read', async () => {
    vi.spyOn(messageDatabase, 'chatIdsHolding').mockRejectedValue(new Error('unreadable'))
    const warnings = captureConsole('warn')
    expect(await ids(service.searchChats('teapot'))).toEqual([byList.id, titled.id])
    expect(warnings[0]).toMatch(/^\[ChatDataService\] 搜索聊天消息时出错:/)
  })
})

describe('findNextActiveChat', () => {
  it('answers the draft id when only the excluded conversation existed', async () => {
    const only = await newChat()
    const lines = captureConsole('log')
    expect(await service.findNextActiveChat(only.id)).toEqual({ success: true, nextActiveChatId: '0' })
    expect(lines).toContain('[ChatDataService] 没有找到其他聊天')
  })

  it('answers the conversation changed last', async () => {
    advancingClock()
    const a = await newChat('a')
    const b = await newChat('b')
    const third = await newChat('c')
    await messages.createMessage(a.id, 'Q', 'user')
    await service.updateChat(b.id, { short: 'renamed' })
    const result = await service.findNextActiveChat(third.id)
    expect(result).toMatchObject({ success: true, nextActiveChatId: b.id, nextActiveChat: { id: b.id, short: 'renamed' } })
  })
})

describe('failures', () => {
  it.each([
    ['createChat', chatDatabase, 'createNewChat', () => service.createChat('', 10), '创建聊天失败'],
    ['loadAllChats', chatDatabase, 'getAllChats', () => service.loadAllChats(), '加载聊天失败'],
    ['loadChatWithMessages', messageDatabase, 'getChatMessages', () => service.loadChatWithMessages('c'), '加载聊天失败'],
    ['updateChat', chatDatabase, 'updateChat', () => service.updateChat('c', {}), '更新聊天失败'],
    ['deleteChat', chatDatabase, 'deleteChat', () => service.deleteChat('c'), '删除聊天失败'],
    ['searchChats', chatDatabase, 'getAllChats', () => service.searchChats('q'), '搜索聊天失败'],
    ['findNextActiveChat', chatDatabase, 'getAllChats', () => service.findNextActiveChat('c'), '查找下一个激活聊天失败'],
  ] as const)('%s logs and answers its default text', async (_name, database, method, call, text) => {
    vi.spyOn(database, method as never).mockRejectedValue(new Error())
    const errors = captureConsole('error')
    expect(await call()).toEqual({ success: false, error: text })
    expect(errors.at(-1)).toMatch(new RegExp(`^\\[ChatDataService\\] ${text}:`))
  })
})

async function handedOut(chatId: string): Promise<Chat | undefined> {
  const result = await service.getChat(chatId)
  if (!result.success) throw new Error(result.error)
  return result.chat
}

describe('memory rows', () => {
  it('are stored as plain rows and read back; a record without them, or with a malformed field, has none', async () => {
    const chat = await newChat()
    await service.updateChat(chat.id, { memoryTable: reactive([{ keyword: 'Tea', content: ' green ' }, { keyword: 1 }] as never) })
    expect((await handedOut(chat.id))?.memoryTable).toEqual([{ keyword: 'Tea', content: ' green ' }])
    const old = await newChat()
    expect((await handedOut(old.id))?.memoryTable).toBeUndefined()
    await chatDatabase.chats.update(old.id, { memoryTable: 'rows' as never })
    expect((await handedOut(old.id))?.memoryTable).toBeUndefined()
  })
})

describe('getChat and setTitleIfUntitled', () => {
  it('hand out one conversation, and write a title only while the conversation has none', async () => {
    const chat = await newChat()
    expect(await service.getChat('nope')).toEqual({ success: true, chat: undefined })
    expect(await service.setTitleIfUntitled(chat.id, 'Generated')).toEqual({ success: true, stored: true })
    await service.updateChat(chat.id, { short: 'Renamed' })
    expect(await service.setTitleIfUntitled(chat.id, 'Late title')).toEqual({ success: true, stored: false })
    expect((await handedOut(chat.id))?.short).toBe('Renamed')
    expect(await service.setTitleIfUntitled('nope', 'x')).toEqual({ success: true, stored: false })
  })
})

describe('answers left unfinished by a closed page', () => {
  async function chatWithPendingAnswers() {
    const chat = await newChat()
    await messages.createMessage(chat.id, 'Q', 'user')
    const waiting = await messages.createMessage(chat.id, '', 'assistant', { status: MessageStatus.WAITING })
    const thinking = await messages.createMessage(chat.id, '', 'assistant', { status: MessageStatus.THINKING })
    return { chat, ids: [waiting, thinking].map((result) => (result.success ? result.message.id : '')) }
  }

  it('are stored as failed when the conversation is loaded', async () => {
    const { chat, ids: pending } = await chatWithPendingAnswers()
    const loaded = await service.loadChatWithMessages(chat.id)
    if (!loaded.success) throw new Error(loaded.error)
    expect(loaded.messages.map((message) => message.status)).toEqual(['completed', 'error', 'error'])
    expect(loaded.messages[1].errorMsg).toBe('回答已中断：生成过程中页面被关闭或重新加载')
    for (const id of pending) expect(await messageDatabase.getMessage(id)).toMatchObject({ status: 'error', errorMsg: loaded.messages[1].errorMsg })
  })

  it('are left alone while this page produces an answer in the conversation', async () => {
    const { chat } = await chatWithPendingAnswers()
    const end = beginAnswer(chat.id)
    const loaded = await service.loadChatWithMessages(chat.id)
    end()
    expect(loaded.success && loaded.messages.map((message) => message.status)).toEqual(['completed', 'waiting', 'thinking'])
  })
})
