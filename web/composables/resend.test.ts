import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { startProviderEmulator, type ProviderEmulator } from '../../tools/provider-emulator/index.mjs'
import { ChatDataService } from '@/services/chatDataService'
import { MessageDataService } from '@/services/messageDataService'
import { messageDatabase } from '@/services/messageDatabase'
import { MessageStatus } from '@/services/records'
import { startChatSession, type ChatSession } from '@/tests/chatSession'
import { useMessages } from './useMessages'

let emulator: ProviderEmulator

beforeAll(async () => {
  emulator = await startProviderEmulator()
})
afterAll(() => emulator.close())
afterEach(() => vi.restoreAllMocks())

const lastRequestMessages = () => emulator.requests.filter((request) => request.kind === 'chat').at(-1)?.body.messages

/** One question and its answer, sent through the page; the conversation on screen afterwards. */
async function exchange(session: ChatSession, question: string, answer: string): Promise<string> {
  emulator.script({ pieces: [answer] })
  const sent = await session.sender.validateAndSend({ inputValue: question, pendingImages: [] })
  if (!sent.success) throw new Error(sent.error)
  const chatId = session.currentChatId()
  await session.settled(chatId)
  return chatId
}

/** A conversation of two exchanges: Q1, A1, Q2, A2. */
async function twoExchanges(session: ChatSession) {
  const chatId = await exchange(session, 'Q1', 'A1')
  await exchange(session, 'Q2', 'A2')
  const ids = session.stores.message.getMessages(chatId).map((message) => message.id)
  return { chatId, ids: { q1: ids[0], a1: ids[1], q2: ids[2], a2: ids[3] } }
}

async function storedContents(chatId: string) {
  return (await messageDatabase.getChatMessages(chatId)).map((record) => `${record.role}:${record.content}`)
}

describe('resend cuts', () => {
  it.each([
    ['retrying the last question cuts its answer', 'q2', ['a2'], ['Q1', 'A1', 'Q2']],
    ['retrying a question in the middle cuts everything after it', 'q1', ['a1', 'q2', 'a2'], ['Q1']],
    ['regenerating an answer in the middle cuts it and everything after it', 'a1', ['a1', 'q2', 'a2'], ['Q1']],
    ['regenerating the last answer cuts only it', 'a2', ['a2'], ['Q1', 'A1', 'Q2']],
  ] as const)('%s', async (_case, target, deleted, history) => {
    const session = await startChatSession(emulator)
    const { chatId, ids } = await twoExchanges(session)
    const reported: string[][] = []
    emulator.script({ pieces: ['Again'] })
    const result = await session.sender.resendMessage(chatId, ids[target], { onMessagesDeleted: (gone) => reported.push(gone) })
    expect(result).toEqual({ success: true })
    await session.settled(chatId)
    expect(reported).toEqual([deleted.map((name) => ids[name])])
    expect(lastRequestMessages().map((message: { content: string }) => message.content)).toEqual(history)
    const kept = history.map((text) => `${text.startsWith('Q') ? 'user' : 'assistant'}:${text}`)
    expect(await storedContents(chatId)).toEqual([...kept, 'assistant:Again'])
    expect(session.stores.message.getMessages(chatId).map((message) => message.content)).toEqual([...history, 'Again'])
  })

  it('retries a last question whose answer was deleted without deleting anything', async () => {
    const session = await startChatSession(emulator)
    const chatId = await exchange(session, 'Q1', 'A1')
    const [question, answer] = session.stores.message.getMessages(chatId)
    expect(await session.use(useMessages).deleteMessage(chatId, answer.id)).toEqual({ success: true })
    const reported = vi.fn()
    emulator.script({ pieces: ['A1 again'] })
    expect(await session.sender.resendMessage(chatId, question.id, { onMessagesDeleted: reported })).toEqual({ success: true })
    await session.settled(chatId)
    expect(reported).not.toHaveBeenCalled()
    expect(await storedContents(chatId)).toEqual(['user:Q1', 'assistant:A1 again'])
  })

  it('refuses an answer with no question before it, and an unknown message, deleting nothing', async () => {
    const session = await startChatSession(emulator)
    const chatId = await exchange(session, 'Q1', 'A1')
    const lone = await MessageDataService.getInstance().createMessage('elsewhere', 'orphan answer', 'assistant')
    if (!lone.success) throw new Error(lone.error)
    expect(await session.sender.resendMessage('elsewhere', lone.message.id)).toEqual({ success: false, error: '未找到原始用户消息' })
    expect(await session.sender.resendMessage(chatId, 'no-such-id')).toEqual({ success: false, error: '未找到要重发的消息' })
    expect(await messageDatabase.getChatMessages('elsewhere')).toHaveLength(1)
    expect(session.stores.chat.isChatBusy(chatId)).toBe(false)
  })

  it('stops, reports the error and asks nothing when the cut cannot be stored', async () => {
    const session = await startChatSession(emulator)
    const { chatId, ids } = await twoExchanges(session)
    vi.spyOn(messageDatabase, 'deleteMessages').mockRejectedValueOnce(new Error('disk is read-only'))
    const requestsBefore = emulator.requests.length
    expect(await session.sender.resendMessage(chatId, ids.a2)).toEqual({ success: false, error: 'disk is read-only' })
    expect(emulator.requests).toHaveLength(requestsBefore)
    expect(await storedContents(chatId)).toEqual(['user:Q1', 'assistant:A1', 'user:Q2', 'assistant:A2'])
    expect(session.stores.message.getMessages(chatId)).toHaveLength(4)
    expect(session.stores.chat.isChatBusy(chatId)).toBe(false)
  })

  it('regenerates an answer that a closed page left unfinished, once the conversation is loaded again', async () => {
    const session = await startChatSession(emulator)
    const chatId = await exchange(session, 'Q1', 'A1')
    const leftover = await MessageDataService.getInstance().createMessage(chatId, '', 'assistant', { status: MessageStatus.THINKING })
    if (!leftover.success) throw new Error(leftover.error)
    const loaded = await ChatDataService.getInstance().loadChatWithMessages(chatId)
    if (!loaded.success) throw new Error(loaded.error)
    session.stores.message.setMessages(chatId, loaded.messages)
    expect(loaded.messages[2]).toMatchObject({ status: 'error' })
    emulator.script({ pieces: ['Finished now'] })
    expect(await session.sender.resendMessage(chatId, leftover.message.id)).toEqual({ success: true })
    await session.settled(chatId)
    expect(await storedContents(chatId)).toEqual(['user:Q1', 'assistant:A1', 'assistant:Finished now'])
  })
})

describe('the request of a resend', () => {
  it('carries the reply style and the system prompt but no memory rows', async () => {
    const session = await startChatSession(emulator)
    const chatId = await exchange(session, 'Tell me about my kettle', 'It is red.')
    session.stores.setting.setReplyStyle('concise')
    await session.stores.chat.updateChatConfig(chatId, {
      systemPrompt: 'You are a tea expert.',
      memoryTable: [{ keyword: 'kettle', content: 'The kettle is red.' }],
    })
    const answerId = session.stores.message.getMessages(chatId)[1].id
    emulator.script({ pieces: ['Still red.'] })
    await session.sender.resendMessage(chatId, answerId)
    await session.settled(chatId)
    expect(lastRequestMessages()).toEqual([
      { role: 'system', content: '请用简洁明了的方式回答，避免冗长的解释。\n\nYou are a tea expert.' },
      { role: 'user', content: 'Tell me about my kettle' },
    ])
  })
})
