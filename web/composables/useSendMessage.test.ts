import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { watch } from 'vue'
import { startProviderEmulator, type ProviderEmulator, type ScriptedReply } from '../../tools/provider-emulator/index.mjs'
import Dexie from 'dexie'
import { ChatDataService } from '@/services/chatDataService'
import { chatDatabase } from '@/services/chatDatabase'
import { MessageDataService } from '@/services/messageDataService'
import { messageDatabase } from '@/services/messageDatabase'
import type { Message } from '@/services/records'
import { TestPageBridge } from '@/bridge/testing'
import { keyringLockedText } from '@/stores/model'
import { API_KEY, startChatSession, type ChatSession } from '@/tests/chatSession'
import { NO_USABLE_PROVIDER_ERROR } from './providerReadiness'
import { INCOMPLETE_ANSWER_ERROR, stalledAnswerError } from '@/providers/BaseAIProvider'
import { ThinkStreamProcessor } from '@/providers/thinkSplitter'
import { STREAM_IDLE_TIMEOUT_MS } from '@/providers/streamWatch'
import { UNSAVED_ANSWER_ERROR } from '@/services/interruptedAnswers'
import { PARTIAL_SAVE_INTERVAL_MS } from '@/services/partialAnswerSaver'
import { STORAGE_FULL_TEXT } from '@/services/serviceErrors'
import { maskSecret } from '@/lib/secrets'
import { SendMessageDataService } from '@/services/sendMessageDataService'
import { buildMessageContent } from './useSendMessage'

let emulator: ProviderEmulator
const MessageDatabaseUpdate = messageDatabase.updateMessage

beforeAll(async () => {
  emulator = await startProviderEmulator()
})
afterAll(() => emulator.close())
afterEach(() => {
  vi.restoreAllMocks()
  const service = SendMessageDataService.getInstance()
  service.partialSaveIntervalMs = PARTIAL_SAVE_INTERVAL_MS
  service.streamIdleTimeoutMs = STREAM_IDLE_TIMEOUT_MS
  service.storeRetryMs = STORE_RETRY_MS
})
const STORE_RETRY_MS = SendMessageDataService.getInstance().storeRetryMs

const chatRequests = () => emulator.requests.filter((request) => request.kind === 'chat')

/** Sends a first message from the draft page and waits for its answer; answers the conversation id. */
async function firstExchange(session: ChatSession, text = 'Hello?'): Promise<string> {
  const sent = await session.sender.validateAndSend({ inputValue: text, pendingImages: [] })
  if (!sent.success) throw new Error(sent.error)
  const chatId = session.currentChatId()
  await session.settled(chatId)
  return chatId
}

function roles(messages: readonly Message[]) {
  return messages.map((message) => `${message.role}:${message.status}`)
}

describe('buildMessageContent', () => {
  const image = (imageId: number) => ({ imageId, alt: `${imageId}.png`, mimeType: 'image/png' })
  const ref = (imageId: number) => ({ type: 'image', ...image(imageId) })
  it.each([
    ['a word with spaces around it and two images', '  word  ', [image(1), image(2)], ['word', ref(1), ref(2)]],
    ['the same text alone', '  word  ', [], 'word'],
    ['white space and one image', '   ', [image(3)], ref(3)],
  ])('%s', (_case, inputValue, pendingImages, expected) => {
    expect(buildMessageContent({ inputValue, pendingImages })).toEqual(expected)
  })
})

describe('sending from the draft conversation', () => {
  it('creates the conversation, moves to it, stores the question and streams the answer to completion', async () => {
    const session = await startChatSession(emulator)
    const statusWrites: unknown[] = []
    const messages = MessageDataService.getInstance()
    const updateMessage = messages.updateMessage.bind(messages)
    vi.spyOn(messages, 'updateMessage').mockImplementation((id, patch) => {
      statusWrites.push(patch.status)
      return updateMessage(id, patch)
    })
    const seen: string[] = []
    emulator.script({ pieces: ['The ', 'answer', '.'], delayMs: 5 })
    const sent = await session.sender.validateAndSend(
      { inputValue: '  Hello?  ', pendingImages: [] },
      { onMessageUpdate: (update) => seen.push(update.status) },
    )
    expect(sent).toEqual({ success: true })
    const chatId = session.currentChatId()
    expect(session.router.currentRoute.value.fullPath).toBe(`/chat/${chatId}`)
    expect(roles(session.stores.message.getMessages(chatId))).toEqual(['user:completed', 'assistant:waiting'])
    expect(session.sender.isProcessing.value).toBe(true)
    await session.settled(chatId)

    expect(seen.at(-1)).toBe('completed')
    expect(new Set(seen.slice(0, -1))).toEqual(new Set(['generating']))
    expect(statusWrites).toEqual(['thinking', 'completed'])
    const stored = await messageDatabase.getChatMessages(chatId)
    expect(stored.map((record) => [record.role, record.status, record.content])).toEqual([
      ['user', 'completed', 'Hello?'],
      ['assistant', 'completed', 'The answer.'],
    ])
    expect(stored[1]).toMatchObject({ model: 'gpt-4o', provider: 'openai' })
    expect(await chatDatabase.getChatById(chatId)).toMatchObject({ short: 'Hello?', messageCount: 2, lastMsgPreview: 'The answer.', historyMsgCount: 10 })
    // The list entry follows the stored figures instead of keeping those of the new conversation.
    await vi.waitFor(() => expect(session.stores.chat.chatList[0]).toMatchObject({ id: chatId, messageCount: 2, lastMsgPreview: 'The answer.' }))
    expect(chatRequests()[0].body.messages).toEqual([{ role: 'user', content: 'Hello?' }])
  })

  it('stores nothing and says nothing for an empty input', async () => {
    const session = await startChatSession(emulator)
    expect(await session.sender.validateAndSend({ inputValue: ' \n ', pendingImages: [] })).toEqual({ success: false })
    expect(session.currentChatId()).toBe('0')
    expect(await chatDatabase.chats.count()).toBe(0)
  })

  it('keeps the question and the placeholder when the page loader reads the new conversation before they are stored', async () => {
    const session = await startChatSession(emulator)
    const { message: messageStore } = session.stores
    let placeholderShown!: () => void
    const placeholderStored = new Promise<void>((resolve) => (placeholderShown = resolve))
    // The chat page's loader: on a new address it reads the conversation, here deliberately slower than the send.
    watch(
      () => session.currentChatId(),
      async (chatId) => {
        const readAt = messageStore.messagesRevision(chatId)
        const loaded = await ChatDataService.getInstance().loadChatWithMessages(chatId)
        await placeholderStored
        if (loaded.success) messageStore.setLoadedMessages(chatId, loaded.messages, readAt)
      },
    )
    emulator.script({ pieces: ['Fine.'], delayMs: 20 })
    await session.sender.validateAndSend({ inputValue: 'Hi', pendingImages: [] }, { onAssistantMessageCreated: () => placeholderShown() })
    const chatId = session.currentChatId()
    await session.settled(chatId)
    expect(roles(messageStore.getMessages(chatId))).toEqual(['user:completed', 'assistant:completed'])
  })
})

describe('the answer life cycle', () => {
  it('streams a think block as "thinking" and the text after it as "generating", and stores both texts', async () => {
    const session = await startChatSession(emulator)
    const chatId = await firstExchange(session)
    const seen: Array<[string, string, string]> = []
    emulator.script({ pieces: ['<think>', 'Let me see', '</think>', 'Forty-two'] })
    await session.sender.validateAndSend(
      { inputValue: 'Why?', pendingImages: [] },
      { onMessageUpdate: (update) => seen.push([update.status, String(update.content), update.thinkContent ?? '']) },
    )
    await session.settled(chatId)
    expect(seen).toEqual([
      ['thinking', '', ''],
      ['thinking', '', 'Let me see'],
      ['generating', '', 'Let me see'],
      ['generating', 'Forty-two', 'Let me see'],
      ['generating', 'Forty-two', 'Let me see'],
      ['completed', 'Forty-two', 'Let me see'],
    ])
    const answer = session.stores.message.getMessages(chatId).at(-1)
    expect(answer).toMatchObject({ status: 'completed', content: 'Forty-two', thinkContent: 'Let me see' })
  })

  it.each<[string, string[], string, string | undefined]>([
    ['an answer that begins and ends with white space', ['\n\n  Hello', ' world \n', '\n'], 'Hello world', undefined],
    ['an answer after a think block', ['<think>\n Let me see \n', '</think>', '\n\n', '# Title\n\n', 'Text\n'], '# Title\n\nText', 'Let me see'],
    ['white space that ends the reasoning and starts the answer in one piece', ['<think>Plan \n</think>\n\n Answer \n'], 'Answer', 'Plan'],
  ])('ends %s with the text that streamed, so that its end changes the status only', async (_case, pieces, content, thinkContent) => {
    for (const provider of [{}, { provider: 'deepseek', model: 'deepseek-chat' }]) {
      const session = await startChatSession(emulator, provider)
      const chatId = await firstExchange(session)
      const answerStates: Array<Pick<Message, 'status' | 'content' | 'thinkContent'>> = []
      const stop = watch(
        () => session.stores.message.getMessages(chatId).at(-1),
        (answer) => {
          if (answer?.role === 'assistant') answerStates.push({ status: answer.status, content: answer.content, thinkContent: answer.thinkContent || undefined })
        },
        { flush: 'sync' },
      )
      emulator.script({ pieces })
      await session.sender.validateAndSend({ inputValue: 'Why?', pendingImages: [] })
      await session.settled(chatId)
      stop()
      const [completed, ...later] = answerStates.splice(answerStates.findIndex((state) => state.status === 'completed'))
      expect(later).toEqual([])
      expect(completed).toEqual({ status: 'completed', content, thinkContent })
      expect(answerStates.at(-1)).toEqual({ ...completed, status: 'generating' })
      const stored = await messageDatabase.getMessage(session.stores.message.getMessages(chatId)[3].id)
      expect([stored?.content, stored?.thinkContent || undefined]).toEqual([content, thinkContent])
    }
  })

  it('gives every streamed piece the first 100 characters of the text so far as its short text, never half an emoji', async () => {
    const session = await startChatSession(emulator)
    const chatId = await firstExchange(session)
    const pieces = ['x'.repeat(60), 'y'.repeat(39), '😀', 'z'.repeat(80), 'end']
    const shorts: string[] = []
    emulator.script({ pieces })
    await session.sender.validateAndSend({ inputValue: 'Long?', pendingImages: [] }, { onMessageUpdate: (update) => shorts.push(update.short) })
    await session.settled(chatId)
    const short99 = `${'x'.repeat(60)}${'y'.repeat(39)}`
    expect(shorts.slice(0, pieces.length)).toEqual(['x'.repeat(60), short99, short99, short99, short99])
  })

  it.each<[string, ScriptedReply, string, Record<string, unknown>]>([
    ['an empty answer that ended normally', { pieces: [] }, 'AI响应内容为空', { content: '' }],
    ['an empty answer cut at its length limit', { pieces: [], finishReason: 'length' }, 'length', { content: '' }],
    ['an answer that only reasoned', { pieces: ['<think>plan', ' more</think>'] }, 'AI响应内容为空', { content: '', thinkContent: 'plan more' }],
    ['a filtered answer', { pieces: ['Partial'], finishReason: 'content_filter' }, 'content_filter', { content: 'Partial' }],
    ['a refused key', { status: 401, message: 'Incorrect API key provided.' }, 'API Key 无效或没有权限，请检查 API Key（原始错误：401 Incorrect API key provided.）', { content: '' }],
  ])('stores %s as an error with its text', async (_case, reply, errorMsg, fields) => {
    const session = await startChatSession(emulator)
    emulator.script(reply)
    const chatId = await firstExchange(session)
    const [, answer] = await messageDatabase.getChatMessages(chatId)
    expect(answer).toMatchObject({ status: 'error', errorMsg, ...fields })
    expect(session.stores.message.getMessages(chatId)[1]).toMatchObject({ status: 'error', errorMsg })
  })

  it('reports the finish reason of an AI-SDK provider and keeps the filtered text as the preview', async () => {
    const session = await startChatSession(emulator, { provider: 'deepseek', model: 'deepseek-chat' })
    emulator.script({ pieces: ['Some text'], finishReason: 'content_filter' })
    const chatId = await firstExchange(session)
    expect((await messageDatabase.getChatMessages(chatId))[1]).toMatchObject({ status: 'error', errorMsg: 'content-filter', content: 'Some text', usage: expect.any(Object) })
    expect(await chatDatabase.getChatById(chatId)).toMatchObject({ lastMsgPreview: 'Some text' })
  })

  it.each<[string, ScriptedReply, string | undefined]>([
    ['the connection broke', { pieces: ['<think>Hmm</think>', 'Half ', 'an answer', 'never sent'], drop: { afterPieces: 3 } }, undefined],
    ['the stream ended unfinished', { pieces: ['<think>Hmm</think>', 'Half ', 'an answer'], unfinished: true }, INCOMPLETE_ANSWER_ERROR],
  ])('stores and shows the text and reasoning that arrived before %s, with the error', async (_case, reply, errorMsg) => {
    const session = await startChatSession(emulator)
    emulator.script(reply)
    const chatId = await firstExchange(session)
    const kept = { status: 'error', content: 'Half an answer', thinkContent: 'Hmm' }
    const answer = session.stores.message.getMessages(chatId)[1]
    expect(answer).toMatchObject(kept)
    expect(answer.errorMsg).toEqual(errorMsg ?? expect.any(String))
    expect(await messageDatabase.getMessage(answer.id)).toMatchObject({ ...kept, errorMsg: answer.errorMsg })
  })

  it.each([
    ['the OpenAI protocol', {}],
    ['the AI SDK', { provider: 'deepseek', model: 'deepseek-chat' }],
  ])('keeps the text that arrived when %s gives up without it (the think splitter\'s end throws)', async (_case, options) => {
    const session = await startChatSession(emulator, options)
    SendMessageDataService.getInstance().partialSaveIntervalMs = 10
    vi.spyOn(ThinkStreamProcessor.prototype, 'finish').mockImplementation(() => {
      throw new Error('splitter broke')
    })
    emulator.script({ pieces: ['Kept ', 'text'], delayMs: 30 })
    const chatId = await firstExchange(session)
    const answer = session.stores.message.getMessages(chatId)[1]
    expect(answer).toMatchObject({ status: 'error', content: 'Kept text' })
    expect(await messageDatabase.getMessage(answer.id)).toMatchObject({ status: 'error', content: 'Kept text', errorMsg: expect.stringContaining('splitter broke') })
  })

  it('stores what arrived while the answer streams, without its final status', async () => {
    const session = await startChatSession(emulator)
    const chatId = await firstExchange(session)
    SendMessageDataService.getInstance().partialSaveIntervalMs = 20
    emulator.script({ pieces: ['<think>Plan</think>', 'Early ', 'text', 'late'], stall: { afterPieces: 3, forMs: 400 } })
    await session.sender.validateAndSend({ inputValue: 'Slowly?', pendingImages: [] })
    const answerId = session.stores.message.getMessages(chatId)[3].id
    await vi.waitFor(async () => expect(await messageDatabase.getMessage(answerId)).toMatchObject({ status: 'thinking', content: 'Early text', thinkContent: 'Plan' }), { timeout: 2000 })
    await session.settled(chatId)
    expect(await messageDatabase.getMessage(answerId)).toMatchObject({ status: 'completed', content: 'Early textlate' })
  })

  it('ends a silent stream as stopped, keeps what arrived and takes new questions at once', async () => {
    const session = await startChatSession(emulator)
    const chatId = await firstExchange(session)
    SendMessageDataService.getInstance().streamIdleTimeoutMs = 200
    emulator.script({ pieces: ['Then ', 'silence', 'never'], stall: { afterPieces: 2 } })
    await session.sender.validateAndSend({ inputValue: 'Still there?', pendingImages: [] })
    await session.settled(chatId)
    const stopped = { status: 'error', content: 'Then silence', errorMsg: stalledAnswerError(200) }
    expect(session.stores.message.getMessages(chatId)[3]).toMatchObject(stopped)
    expect((await messageDatabase.getChatMessages(chatId))[3]).toMatchObject(stopped)
    expect(await session.sender.validateAndSend({ inputValue: 'Again?', pendingImages: [] })).toEqual({ success: true })
    await session.settled(chatId)
  })

  it('refuses a provider that is not configured', async () => {
    const session = await startChatSession(emulator)
    const chatId = await firstExchange(session)
    session.stores.model.setActiveModel('gpt-4o', 'gone')
    expect(await session.sender.validateAndSend({ inputValue: 'More?', pendingImages: [] })).toEqual({
      success: false,
      error: NO_USABLE_PROVIDER_ERROR,
    })
    expect(session.stores.chat.isChatBusy(chatId)).toBe(false)
    expect(await session.sender.resendMessage(chatId, session.stores.message.getMessages(chatId)[1].id)).toEqual({
      success: false,
      error: NO_USABLE_PROVIDER_ERROR,
    })
    expect(session.stores.chat.isChatBusy(chatId)).toBe(false)
  })
})

describe('a failed request in the chat', () => {
  const echoed = `Incorrect API key provided: {apiKey}.`
  it.each<[string, ScriptedReply, string, boolean]>([
    ['a refused key quoted back (OpenAI protocol)', { status: 401, message: echoed }, 'API Key 无效或没有权限', false],
    ['a refused key quoted back (AI SDK)', { family: 'deepseek', status: 401, message: echoed }, 'API Key 无效或没有权限', false],
    ['an unknown model', { status: 404, message: 'The model `x` does not exist' }, '服务地址上找不到所需的接口', false],
    ['an error event quoting the key mid-answer', { pieces: ['Half ', 'an answer'], streamError: { afterPieces: 2, message: echoed } }, '回答中途中断', true],
    ['an error event quoting the key mid-answer (AI SDK)', { family: 'deepseek', pieces: ['Half ', 'an answer'], streamError: { afterPieces: 2, message: echoed } }, '回答中途中断', true],
    ['a connection cut mid-answer', { pieces: ['Half ', 'an answer', 'never'], drop: { afterPieces: 2 } }, '回答中途中断', true],
  ])('words %s in Chinese, with the provider\'s own text after it and no key anywhere', async (_case, reply, advice, partial) => {
    const deepseek = reply.family === 'deepseek'
    const session = await startChatSession(emulator, deepseek ? { provider: 'deepseek', model: 'deepseek-chat' } : {})
    emulator.script(reply)
    const chatId = await firstExchange(session)
    const answer = session.stores.message.getMessages(chatId)[1]
    expect(answer.status).toBe('error')
    expect(answer.errorMsg?.startsWith(advice)).toBe(true)
    if (partial) expect(answer.content).toBe('Half an answer')
    expect(answer.errorMsg).toMatch(/（原始错误：.+）$/)
    // The status is the provider's to say, once at most.
    expect(answer.errorMsg?.match(/\b\d{3}\b/g)?.length ?? 0).toBeLessThanOrEqual(1)
    const stored = JSON.stringify(await messageDatabase.getMessage(answer.id))
    for (const shown of [JSON.stringify(answer), stored, JSON.stringify(session.consoleLines)]) expect(shown).not.toContain(API_KEY)
    if (reply.message === echoed && !reply.streamError) expect(answer.errorMsg).toContain(maskSecret(API_KEY))
  })
})

describe('a model that is not on offer', () => {
  it.each([
    ['its provider is switched off', (session: ChatSession) => session.stores.model.setProviderActive(session.providerKey, false)],
    ['it is no longer chosen for its provider', (session: ChatSession) => session.stores.model.setActiveModel('other-model', session.providerKey)],
  ])('is never asked when %s: nothing is stored or sent, and the user is told what to do', async (_case, withdraw) => {
    const session = await startChatSession(emulator)
    const chatId = await firstExchange(session)
    const requestsBefore = chatRequests().length
    withdraw(session)
    expect(await session.sender.resendMessage(chatId, session.stores.message.getMessages(chatId)[1].id)).toEqual({
      success: false,
      error: NO_USABLE_PROVIDER_ERROR,
    })
    await session.router.push('/')
    expect(await session.sender.validateAndSend({ inputValue: 'Anyone?', pendingImages: [] })).toEqual({
      success: false,
      error: NO_USABLE_PROVIDER_ERROR,
    })
    expect(session.currentChatId()).toBe('0')
    expect(session.stores.chat.chatList.map((chat) => chat.id)).toEqual([chatId])
    expect(await messageDatabase.getChatMessages(chatId)).toHaveLength(2)
    expect(chatRequests()).toHaveLength(requestsBefore)
  })
})

describe('a key behind a locked keyring', () => {
  /** The keyring as the page finds it at start: the provider's key is there but locked; unlocking asks the user. */
  async function lockedKeyringSession(userUnlocks: boolean) {
    const session = await startChatSession(emulator)
    session.stores.model.updateProvider(session.providerKey, { apiKey: '' })
    const bridge = new TestPageBridge()
    bridge.answers.set('plugin:key-storage|read', (args) =>
      (args as { unlock?: boolean }).unlock && userUnlocks ? API_KEY : { locked: true },
    )
    bridge.install()
    await session.stores.model.initialize()
    return { session, bridge }
  }

  it('is unlocked when a question needs it, once, and goes with the question', async () => {
    const { session, bridge } = await lockedKeyringSession(true)
    const unlocks = () => bridge.sent.filter((sent) => (sent.args as { unlock?: boolean }).unlock).length
    expect(unlocks()).toBe(0)
    const chatId = await firstExchange(session)
    expect(unlocks()).toBe(1)
    expect(chatRequests()[0].headers.authorization).toBe(`Bearer ${API_KEY}`)
    await session.sender.validateAndSend({ inputValue: 'Again?', pendingImages: [] })
    await session.settled(chatId)
    expect(unlocks()).toBe(1)
  })

  it('that stays locked stops the question with a word, and nothing is stored or sent', async () => {
    const { session } = await lockedKeyringSession(false)
    const sent = await session.sender.validateAndSend({ inputValue: 'Hello?', pendingImages: [] })
    expect(sent).toEqual({ success: false, error: keyringLockedText('Emulator') })
    expect(sent.error).toMatch(/^密钥环已锁定/)
    expect(session.currentChatId()).toBe('0')
    expect(session.stores.chat.chatList).toEqual([])
    expect(chatRequests()).toEqual([])
  })
})

describe('a full disk', () => {
  /** What the database answers a write when the disk is full: its transaction aborted for want of space. */
  const diskFull = () => new Dexie.AbortError('Transaction aborted', new DOMException('The quota has been exceeded.', 'QuotaExceededError'))

  /** Asks a question whose answer starts to be stored, after which the disk is full; answers the database's spy. */
  async function answerOnFullDisk(session: ChatSession, chatId: string, pieces: string[]) {
    emulator.script({ pieces })
    const updateMessage = vi.spyOn(messageDatabase, 'updateMessage')
    updateMessage.mockImplementation(async function (this: typeof messageDatabase, id, changes) {
      if (changes.status === 'thinking') return MessageDatabaseUpdate.call(this, id, changes)
      throw diskFull()
    })
    await session.sender.validateAndSend({ inputValue: 'Full?', pendingImages: [] })
    await session.settled(chatId)
    return updateMessage
  }

  it('says so in Chinese when the question cannot be stored', async () => {
    const session = await startChatSession(emulator)
    const chatId = await firstExchange(session)
    vi.spyOn(messageDatabase, 'addMessage').mockRejectedValue(diskFull())
    const sent = await session.sender.validateAndSend({ inputValue: 'More?', pendingImages: [] })
    expect(sent).toEqual({ success: false, error: expect.stringMatching(new RegExp(`^${STORAGE_FULL_TEXT}（Transaction aborted`)) })
    expect(session.stores.chat.isChatBusy(chatId)).toBe(false)
  })

  it('keeps the answer on screen marked as not saved, and a later load names the cause', async () => {
    const session = await startChatSession(emulator)
    // Not stored again before the load below: that is the next test's.
    SendMessageDataService.getInstance().storeRetryMs = 60_000
    const chatId = await firstExchange(session)
    const updateMessage = await answerOnFullDisk(session, chatId, ['An answer ', 'never stored'])
    const shown = session.stores.message.getMessages(chatId)[3]
    expect(shown).toMatchObject({ status: 'error', content: 'An answer never stored' })
    expect(shown.errorMsg).toContain('回答未能保存')
    expect(shown.errorMsg).toContain(STORAGE_FULL_TEXT)
    const [, , , stored] = await messageDatabase.getChatMessages(chatId)
    expect(stored).toMatchObject({ status: 'thinking' })

    // The disk has room again: the next load tells why the answer is missing, and says it once.
    updateMessage.mockRestore()
    const loaded = await ChatDataService.getInstance().loadChatWithMessages(chatId)
    if (!loaded.success) throw new Error(loaded.error)
    expect(loaded.messages.map((message) => [message.status, message.errorMsg])).toEqual([
      ['completed', undefined],
      ['completed', undefined],
      ['completed', undefined],
      ['error', UNSAVED_ANSWER_ERROR],
    ])
    expect(localStorage.getItem('chat/unsavedAnswers')).toBeNull()
  })

  it('stores the answer\'s final state once storage takes writes again, and forgets the note', async () => {
    const session = await startChatSession(emulator)
    const chatId = await firstExchange(session)
    SendMessageDataService.getInstance().storeRetryMs = 20
    const updateMessage = await answerOnFullDisk(session, chatId, ['Stored ', 'at last'])
    const answerId = session.stores.message.getMessages(chatId)[3].id
    expect(JSON.parse(localStorage.getItem('chat/unsavedAnswers') ?? '[]')).toEqual([answerId])
    expect(session.stores.message.getMessages(chatId)[3].errorMsg).toContain('存储恢复后会自动保存')

    updateMessage.mockRestore()
    await vi.waitFor(async () => expect(await messageDatabase.getMessage(answerId)).toMatchObject({ status: 'completed', content: 'Stored at last' }), { timeout: 3000 })
    await vi.waitFor(() => expect(session.stores.message.getMessages(chatId)[3]).toMatchObject({ status: 'completed', content: 'Stored at last' }))
    expect(localStorage.getItem('chat/unsavedAnswers')).toBeNull()
  })
})

describe('the busy mark', () => {
  it('holds from the send until the answer is stored, refusing a second send, a resend and nothing else after', async () => {
    const session = await startChatSession(emulator)
    const chatId = await firstExchange(session)
    emulator.script({ pieces: ['a', 'b', 'c', 'd'], delayMs: 30 })
    expect(await session.sender.validateAndSend({ inputValue: 'Second', pendingImages: [] })).toEqual({ success: true })
    expect(session.stores.chat.isChatBusy(chatId)).toBe(true)
    const busy = { success: false, error: '该会话正在处理消息，请稍后再试' }
    expect(await session.sender.validateAndSend({ inputValue: 'Third', pendingImages: [] })).toEqual(busy)
    const answerId = session.stores.message.getMessages(chatId)[1].id
    expect(await session.sender.resendMessage(chatId, answerId)).toEqual(busy)
    await session.settled(chatId)
    expect(chatRequests()).toHaveLength(2)
    expect(roles(await messageDatabase.getChatMessages(chatId))).toEqual([
      'user:completed',
      'assistant:completed',
      'user:completed',
      'assistant:completed',
    ])
    expect(await session.sender.validateAndSend({ inputValue: 'Third', pendingImages: [] })).toEqual({ success: true })
    await session.settled(chatId)
  })

  it('is cleared when the answer fails, also when the stream breaks', async () => {
    const session = await startChatSession(emulator)
    emulator.script({ pieces: ['x', 'y'], drop: { afterPieces: 1 }, delayMs: 20 })
    await session.sender.validateAndSend({ inputValue: 'Hi', pendingImages: [] })
    const chatId = session.currentChatId()
    expect(session.stores.chat.isChatBusy(chatId)).toBe(true)
    await session.settled(chatId)
    expect(session.stores.message.getMessages(chatId)[1].status).toBe('error')
  })
})
