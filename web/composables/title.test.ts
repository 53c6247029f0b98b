import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { startProviderEmulator, type ProviderEmulator, type RecordedRequest, type ScriptedReply } from '../../tools/provider-emulator/index.mjs'
import { chatDatabase } from '@/services/chatDatabase'
import { cleanTitle } from '@/services/summaryDataService'
import { startChatSession, type ChatSession, type SessionOptions } from '@/tests/chatSession'
import { SUMMARY_MODEL_UNAVAILABLE } from './useChat'
import { useMessages } from './useMessages'

let emulator: ProviderEmulator

beforeAll(async () => {
  emulator = await startProviderEmulator()
})
afterAll(() => emulator.close())
afterEach(() => vi.restoreAllMocks())

const PROMPT_HEADING = '请为以下对话生成一个简洁的标题（4-8个字），直接返回标题，不要包含任何解释：'

const chatRequests = () => emulator.requests.filter((request) => request.kind === 'chat')

/** A session with automatic titles on. */
async function titledSession(options: SessionOptions = {}): Promise<ChatSession> {
  const session = await startChatSession(emulator, options)
  session.stores.setting.setEnableAiSummary(true)
  return session
}

/** Sends a question, scripting its answer and, when given, the title that follows; waits for the answer. */
async function send(session: ChatSession, question: string, answer: ScriptedReply, title?: ScriptedReply): Promise<string> {
  emulator.script(answer)
  if (title) emulator.script(title)
  const sent = await session.sender.validateAndSend({ inputValue: question, pendingImages: [] })
  if (!sent.success) throw new Error(sent.error)
  const chatId = session.currentChatId()
  await session.settled(chatId)
  return chatId
}

/** Waits until the conversation's list entry shows a title; answers it. */
async function listedTitle(session: ChatSession, chatId: string): Promise<string> {
  return vi.waitFor(() => {
    const short = session.stores.chat.chatList.find((chat) => chat.id === chatId)?.short
    if (!short) throw new Error('no title yet')
    return short
  })
}

/** Lets any background title request start and finish. */
const quietPeriod = () => new Promise((resolve) => setTimeout(resolve, 150))

interface TitleRequest {
  prompt: string
  temperature: unknown
  streamed: boolean
}

/** The one prompt, the temperature and whether it streamed, read from each family's own wire format. */
function readTitleRequest(request: RecordedRequest): TitleRequest {
  const { body } = request
  switch (request.family) {
    case 'anthropic':
      expect(body.messages).toHaveLength(1)
      return { prompt: body.messages[0].content[0].text, temperature: body.temperature, streamed: body.stream === true }
    case 'google':
      expect(body.contents).toHaveLength(1)
      return { prompt: body.contents[0].parts[0].text, temperature: body.generationConfig.temperature, streamed: request.path.includes('stream') }
    case 'ollama':
      expect(body.messages).toHaveLength(1)
      return { prompt: body.messages[0].content, temperature: body.options.temperature, streamed: body.stream !== false }
    default:
      expect(body.messages).toHaveLength(1)
      return { prompt: body.messages[0].content, temperature: body.temperature, streamed: body.stream === true }
  }
}

describe('the title request of each provider family', () => {
  it.each<[string, SessionOptions]>([
    ['a custom provider', { provider: 'custom', model: 'my-model' }],
    ['DeepSeek', { provider: 'deepseek', model: 'deepseek-chat' }],
    ['OpenRouter', { provider: 'openrouter', model: 'meta-llama/llama-3-70b-instruct' }],
    ['Anthropic', { provider: 'anthropic', model: 'claude-sonnet-4' }],
    ['Google', { provider: 'gemini', model: 'gemini-2.5-pro' }],
    ['Ollama', { provider: 'ollama', model: 'llama3.2' }],
  ])('%s: one request, not streamed, at temperature 0.7, holding the first exchange', async (_family, options) => {
    const session = await titledSession(options)
    const chatId = await send(session, 'How do I brew tea?', { pieces: ['Steep it', ' for three minutes.'] }, { pieces: ['  "泡茶方法"  '] })
    expect(await listedTitle(session, chatId)).toBe('泡茶方法')
    expect((await chatDatabase.getChatById(chatId))?.short).toBe('泡茶方法')
    const requests = chatRequests()
    expect(requests).toHaveLength(2)
    expect(readTitleRequest(requests[1])).toEqual({
      prompt: `${PROMPT_HEADING}\n\n用户: How do I brew tea?\n\n助手: Steep it for three minutes.`,
      temperature: 0.7,
      streamed: false,
    })
  })
})

describe('when a title is asked for', () => {
  it('once, after the first exchange: not after the second, nor after a regenerate or a retry', async () => {
    const session = await titledSession()
    const chatId = await send(session, 'First?', { pieces: ['One.'] }, { pieces: ['First title'] })
    expect(await listedTitle(session, chatId)).toBe('First title')
    await send(session, 'Second?', { pieces: ['Two.'] })
    const [question, answer] = session.stores.message.getMessages(chatId)
    emulator.script({ pieces: ['One again.'] })
    await session.sender.resendMessage(chatId, answer.id)
    await session.settled(chatId)
    emulator.script({ pieces: ['One more time.'] })
    await session.sender.resendMessage(chatId, question.id)
    await session.settled(chatId)
    await quietPeriod()
    expect(chatRequests()).toHaveLength(5)
  })

  it('never while automatic titles are off', async () => {
    const session = await startChatSession(emulator)
    await send(session, 'First?', { pieces: ['One.'] })
    await quietPeriod()
    expect(chatRequests()).toHaveLength(1)
  })

  it('not when the first answer failed and a second question follows', async () => {
    const session = await titledSession()
    const chatId = await send(session, 'First?', { pieces: [] })
    await send(session, 'Second?', { pieces: ['Two.'] })
    await quietPeriod()
    expect(chatRequests()).toHaveLength(2)
    expect(session.stores.chat.chatList.find((chat) => chat.id === chatId)?.short).toBe('')
  })

  it('again once the user deleted the messages down to a new first exchange', async () => {
    const session = await titledSession()
    const chatId = await send(session, 'First?', { pieces: ['One.'] }, { pieces: ['Title'] })
    await listedTitle(session, chatId)
    const { deleteMessage } = session.use(useMessages)
    for (const message of session.stores.message.getMessages(chatId)) await deleteMessage(chatId, message.id)
    await session.stores.chat.updateChatInList(chatId, { short: '' })
    await chatDatabase.updateChat(chatId, { short: '' })
    await send(session, 'Anew?', { pieces: ['Yes.'] }, { pieces: ['New title'] })
    expect(await listedTitle(session, chatId)).toBe('New title')
  })
})

describe('the title model', () => {
  it('is the separate summary pair when one is chosen', async () => {
    const session = await titledSession({ provider: 'custom', model: 'chat-model' })
    session.stores.model.updateProvider('ollama', { baseUrl: emulator.baseUrls.ollama, isActive: true, selectedModels: ['qwen2.5:7b'] })
    session.stores.setting.setEnableSeparateSummaryModel(true)
    session.stores.setting.setSummaryModel('qwen2.5:7b', 'ollama')
    const chatId = await send(session, 'Hi?', { pieces: ['Hello.'] }, { family: 'ollama', pieces: ['Greeting'] })
    expect(await listedTitle(session, chatId)).toBe('Greeting')
    expect(chatRequests().map((request) => [request.family, request.body.model])).toEqual([
      ['openai', 'chat-model'],
      ['ollama', 'qwen2.5:7b'],
    ])
  })

  it('is the default pair when the separate one has no model', async () => {
    const session = await titledSession()
    session.stores.setting.setEnableSeparateSummaryModel(true)
    session.stores.setting.setSummaryModel('', 'ollama')
    const chatId = await send(session, 'Hi?', { pieces: ['Hello.'] }, { pieces: ['Greeting'] })
    expect(await listedTitle(session, chatId)).toBe('Greeting')
    expect(chatRequests()[1].family).toBe('openai')
  })

  it('is not asked while its provider is switched off: the title stays empty and the log says why', async () => {
    const session = await titledSession({ provider: 'custom', model: 'chat-model' })
    session.stores.model.updateProvider('ollama', { baseUrl: emulator.baseUrls.ollama, isActive: false, selectedModels: ['qwen2.5:7b'] })
    session.stores.setting.setEnableSeparateSummaryModel(true)
    session.stores.setting.setSummaryModel('qwen2.5:7b', 'ollama')
    const chatId = await send(session, 'Hi?', { pieces: ['Hello.'] })
    await vi.waitFor(() => expect(session.consoleLines.warn).toContain(`[useSendMessage] 生成会话标题失败: ${SUMMARY_MODEL_UNAVAILABLE}`))
    await quietPeriod()
    expect(chatRequests().map((request) => request.family)).toEqual(['openai'])
    expect((await chatDatabase.getChatById(chatId))?.short).toBe('')
  })

  it('reports a summary provider that no longer exists and leaves the title empty', async () => {
    const session = await titledSession()
    session.stores.setting.setEnableSeparateSummaryModel(true)
    session.stores.setting.setSummaryModel('m', 'custom_gone')
    const chatId = await send(session, 'Hi?', { pieces: ['Hello.'] })
    await vi.waitFor(() => expect(session.consoleLines.warn).toContain('[useSendMessage] 生成会话标题失败: 总结模型提供商不存在，请检查设置'))
    expect(session.consoleLines.error).toContain('[useChat] 无法找到指定的总结模型提供商: custom_gone')
    expect((await chatDatabase.getChatById(chatId))?.short).toBe('')
  })
})

describe('the title written', () => {
  it('never overwrites a rename made while the model was writing it', async () => {
    const session = await titledSession()
    const chatId = await send(session, 'Hi?', { pieces: ['Hello.'] }, { pieces: ['Generated'], delayMs: 150 })
    await vi.waitFor(() => expect(chatRequests()).toHaveLength(2))
    await session.chat.updateChat(chatId, { short: 'My own name' })
    session.stores.chat.updateChatInList(chatId, { short: 'My own name' })
    await vi.waitFor(() => expect(session.consoleLines.log.some((line) => line.startsWith('[SummaryDataService] 标题生成成功'))).toBe(true))
    await quietPeriod()
    expect((await chatDatabase.getChatById(chatId))?.short).toBe('My own name')
    expect(session.stores.chat.chatList[0].short).toBe('My own name')
  })

  it('leaves the think text out', async () => {
    const session = await titledSession()
    const chatId = await send(session, 'Hi?', { pieces: ['Hello.'] }, { pieces: ['<think>short and sweet</think>', 'Greeting'] })
    expect(await listedTitle(session, chatId)).toBe('Greeting')
  })

  it('names the pictures of the question in the prompt', async () => {
    const session = await titledSession()
    emulator.script({ pieces: ['A cat.'] })
    emulator.script({ pieces: ['Cat'] })
    await session.sender.validateAndSend({ inputValue: 'What is this?', pendingImages: [{ imageId: 7, alt: 'cat.png', mimeType: 'image/png' }] })
    await listedTitle(session, session.currentChatId())
    expect(readTitleRequest(chatRequests()[1]).prompt).toBe(`${PROMPT_HEADING}\n\n用户: What is this?\n[图片: cat.png]\n\n助手: A cat.`)
  })

  it('is not written when the model answers nothing', async () => {
    const session = await titledSession()
    const chatId = await send(session, 'Hi?', { pieces: ['Hello.'] }, { pieces: [] })
    await vi.waitFor(() => expect(session.consoleLines.warn).toContain('[useSendMessage] 生成会话标题失败: AI响应内容为空'))
    expect((await chatDatabase.getChatById(chatId))?.short).toBe('')
  })
})

describe('cleanTitle', () => {
  it.each([
    ['straight double quotes', '"泡茶"', '泡茶'],
    ['two pairs of quotes, of which one goes', '""泡茶""', '"泡茶"'],
    ['a single quote and a backtick', "'泡茶`", '泡茶'],
    ['white space around and inside the quotes', '  " 泡茶 "  ', '泡茶'],
    ['typographic quotes, which stay', '“泡茶”', '“泡茶”'],
    ['book-title marks, which stay', '《泡茶》', '《泡茶》'],
    ['a lone quote', '"', ''],
    ['a long answer, cut to 50 characters', 'x'.repeat(80), 'x'.repeat(50)],
    ['a cut that would split an emoji, made before it', `${'x'.repeat(49)}😀 tail`, 'x'.repeat(49)],
  ])('%s', (_case, answer, title) => {
    expect(cleanTitle(answer)).toBe(title)
  })
})
