// @vitest-environment node
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { startProviderEmulator, type ProviderEmulator, type ProviderFamily, type RecordedRequest } from '../../tools/provider-emulator/index.mjs'
import { maskSecret } from '@/lib/secrets'
import { AIProviderService } from './AIProviderService'
import { INCOMPLETE_ANSWER_ERROR, stalledAnswerError } from './BaseAIProvider'
import type { AIMessage, AIResponse, AIServiceConfig } from './types'

const API_KEY = 'sk-test'
const messages: AIMessage[] = [
  { role: 'system', content: 'Be brief.' },
  { role: 'user', content: 'Hello?' },
]

interface FamilyCase {
  key: string
  family: ProviderFamily
  model: string
  /** What the provider reports for a stopped answer, and what the client makes of another reason. */
  reason: { sent: string; reported: string }
  reportsUsage: boolean
  /** The request as the real service wants it, with default sampling values and no limits. */
  checkRequest(request: RecordedRequest): void
}

const bearer = (request: RecordedRequest) => expect(request.headers.authorization).toBe(`Bearer ${API_KEY}`)

function openAiStyleBody(request: RecordedRequest): void {
  expect(request.body).toMatchObject({ model: expect.any(String), temperature: 0.7, stream: true })
  expect(request.body.messages).toEqual([
    { role: 'system', content: 'Be brief.' },
    { role: 'user', content: 'Hello?' },
  ])
  for (const absent of ['max_tokens', 'top_p', 'frequency_penalty', 'stream_options']) expect(request.body).not.toHaveProperty(absent)
}

const FAMILIES: FamilyCase[] = [
  {
    key: 'openai',
    family: 'openai',
    model: 'gpt-4o',
    reason: { sent: 'length', reported: 'length' },
    reportsUsage: false,
    checkRequest(request) {
      expect(request.path).toBe('/openai/v1/chat/completions')
      bearer(request)
      expect(request.headers.accept).toBe('application/json')
      openAiStyleBody(request)
    },
  },
  {
    key: 'custom_My_Server_1b4e28ba-2fa1-11d2-883f-0016d3cca427',
    family: 'openai',
    model: 'my-model',
    reason: { sent: 'content_filter', reported: 'content_filter' },
    reportsUsage: false,
    checkRequest(request) {
      expect(request.path).toBe('/openai/v1/chat/completions')
      bearer(request)
      openAiStyleBody(request)
    },
  },
  {
    key: 'deepseek',
    family: 'deepseek',
    model: 'deepseek-chat',
    reason: { sent: 'content_filter', reported: 'content-filter' },
    reportsUsage: true,
    checkRequest(request) {
      expect(request.path).toBe('/deepseek/v1/chat/completions')
      bearer(request)
      openAiStyleBody(request)
    },
  },
  {
    key: 'openrouter',
    family: 'openrouter',
    model: 'meta-llama/llama-3-70b-instruct',
    reason: { sent: 'content_filter', reported: 'content-filter' },
    reportsUsage: false,
    checkRequest(request) {
      expect(request.path).toBe('/openrouter/api/v1/chat/completions')
      bearer(request)
      openAiStyleBody(request)
    },
  },
  {
    key: 'anthropic',
    family: 'anthropic',
    model: 'claude-sonnet-4',
    reason: { sent: 'max_tokens', reported: 'length' },
    reportsUsage: true,
    checkRequest(request) {
      expect(request.path).toBe('/anthropic/v1/messages')
      expect(request.headers['x-api-key']).toBe(API_KEY)
      expect(request.headers['anthropic-version']).toBe('2023-06-01')
      expect(request.headers['anthropic-dangerous-direct-browser-access']).toBe('true')
      expect(request.body).toMatchObject({ model: 'claude-sonnet-4', max_tokens: 4096, temperature: 0.7, stream: true, system: [{ type: 'text', text: 'Be brief.' }] })
      expect(request.body.messages).toEqual([{ role: 'user', content: [{ type: 'text', text: 'Hello?' }] }])
      for (const absent of ['top_p', 'frequency_penalty']) expect(request.body).not.toHaveProperty(absent)
    },
  },
  {
    key: 'gemini',
    family: 'google',
    model: 'gemini-2.5-pro',
    reason: { sent: 'SAFETY', reported: 'content-filter' },
    reportsUsage: true,
    checkRequest(request) {
      expect(request.path).toBe('/google/v1beta/models/gemini-2.5-pro:streamGenerateContent?alt=sse')
      expect(request.headers['x-goog-api-key']).toBe(API_KEY)
      expect(request.body.contents).toEqual([{ role: 'user', parts: [{ text: 'Hello?' }] }])
      expect(request.body.systemInstruction).toEqual({ parts: [{ text: 'Be brief.' }] })
      expect(request.body.generationConfig).toEqual({ temperature: 0.7 })
    },
  },
  {
    key: 'ollama',
    family: 'ollama',
    model: 'llama3.2',
    reason: { sent: 'length', reported: 'stop' },
    reportsUsage: true,
    checkRequest(request) {
      expect(request.path).toBe('/ollama/api/chat')
      expect(request.headers.authorization).toBeUndefined()
      expect(request.body).toMatchObject({ model: 'llama3.2', options: { temperature: 0.7 } })
      expect(request.body).not.toHaveProperty('stream')
      expect(request.body.options).not.toHaveProperty('num_predict')
      expect(request.body.messages).toEqual([
        { role: 'system', content: 'Be brief.' },
        { role: 'user', content: 'Hello?' },
      ])
    },
  },
]

/** What each service answers to the key "wrong", as the client passes it on. */
// The key that the service quotes back is shown masked.
const WRONG_KEY_MESSAGES: Record<ProviderFamily, string> = {
  openai: `401 Incorrect API key provided: ${maskSecret('wrong')}.`,
  deepseek: `Incorrect API key provided: ${maskSecret('wrong')}.`,
  openrouter: `Incorrect API key provided: ${maskSecret('wrong')}.`,
  anthropic: 'invalid x-api-key',
  google: 'API key not valid. Please pass a valid API key.',
  ollama: '',
}

let emulator: ProviderEmulator
beforeAll(async () => {
  emulator = await startProviderEmulator({ apiKey: API_KEY })
})
afterAll(() => emulator.close())
afterEach(() => {
  emulator.reset()
  vi.restoreAllMocks()
})

function service(target: ProviderEmulator, family: FamilyCase, extra: Partial<AIServiceConfig> = {}): AIProviderService {
  return new AIProviderService({ provider: family.key, apiKey: API_KEY, baseURL: target.baseUrls[family.family], model: family.model, ...extra })
}

function generationRequests(target: ProviderEmulator): RecordedRequest[] {
  return target.requests.filter((request) => request.kind === 'chat')
}

function quietConsole(): void {
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {})
}

describe.each(FAMILIES)('$key client', (family) => {
  it('sends the request the service expects', async () => {
    quietConsole()
    const answer = await service(emulator, family, { maxTokens: 0, topP: 0, frequencyPenalty: 0 }).sendRequest(messages, { stream: true })
    expect(answer.success).toBe(true)
    const [request] = generationRequests(emulator)
    family.checkRequest(request)
  })

  it('streams the answer and the reasoning between think tags split across pieces', async () => {
    quietConsole()
    emulator.script({ family: family.family, pieces: ['<thi', 'nk>Let me ', 'think.</th', 'ink>The ', 'answer.'], usage: { promptTokens: 11, completionTokens: 5 } })
    const updates: Array<[string, string, boolean]> = []
    const answer = await service(emulator, family).sendRequest(messages, { stream: true, onUpdate: (...update) => updates.push(update) })
    expect(answer).toMatchObject({ success: true, content: 'The answer.', thinkContent: 'Let me think.', finishReason: 'stop' })
    expect(updates).toContainEqual(['', 'Let me', true])
    expect(updates.at(-1)).toEqual(['The answer.', 'Let me think.', false])
    const usage = (answer as Extract<AIResponse, { success: true }>).usage
    if (family.reportsUsage) expect(usage).toEqual({ promptTokens: 11, completionTokens: 5, totalTokens: 16 })
    else expect(usage).toBeUndefined()
  })

  it("maps the provider's finish reason", async () => {
    quietConsole()
    emulator.script({ family: family.family, pieces: ['cut'], finishReason: family.reason.sent })
    const answer = await service(emulator, family).sendRequest(messages, { stream: true })
    expect(answer).toMatchObject({ success: true, content: 'cut', finishReason: family.reason.reported })
  })

  it('answers an empty stream with empty content', async () => {
    quietConsole()
    emulator.script({ family: family.family, pieces: [] })
    const answer = await service(emulator, family).sendRequest(messages, { stream: true })
    expect(answer).toMatchObject({ success: true, content: '' })
  })

  it('fails when the connection drops while the answer streams, keeping what arrived', async () => {
    quietConsole()
    emulator.script({ family: family.family, pieces: ['<think>Hmm.</think>', 'Part ', 'of', ' it'], drop: { afterPieces: 2 } })
    const answer = await service(emulator, family).sendRequest(messages, { stream: true })
    expect(answer).toMatchObject({ success: false, content: 'Part', thinkContent: 'Hmm.' })
  })

  it('fails an answer that ends with neither a finish reason nor an end mark, keeping what arrived', async () => {
    quietConsole()
    emulator.script({ family: family.family, pieces: ['Cut ', 'short'], unfinished: true })
    const answer = await service(emulator, family).sendRequest(messages, { stream: true })
    expect(answer).toMatchObject({ success: false, error: INCOMPLETE_ANSWER_ERROR, content: 'Cut short' })
  })

  it('ends a stream that stays silent for the idle limit, keeping what arrived', async () => {
    quietConsole()
    emulator.script({ family: family.family, pieces: ['Before ', 'the silence', 'never'], stall: { afterPieces: 2 } })
    const answer = await service(emulator, family).sendRequest(messages, { stream: true, idleTimeoutMs: 300 })
    expect(answer).toMatchObject({ success: false, error: stalledAnswerError(300), content: 'Before the silence' })
  })

  it('reads a burst of 10,000 events sent in one write whole and in order', async () => {
    quietConsole()
    const pieces = Array.from({ length: 10_000 }, (_, index) => `${index % 10}`)
    emulator.script({ family: family.family, pieces, burst: true })
    const answer = await service(emulator, family).sendRequest(messages, { stream: true })
    expect(answer).toMatchObject({ success: true, content: pieces.join('') })
    // The AI SDK's own machinery takes a good part of a millisecond for each event on a busy machine.
  }, 60_000)

  it('tries once with a wrong key and reports the provider message', async () => {
    quietConsole()
    const answer = await service(emulator, family, { apiKey: 'wrong' }).sendRequest(messages, { stream: true })
    if (family.family === 'ollama') {
      // A local Ollama server asks for no key at all.
      expect(answer.success).toBe(true)
      return
    }
    expect(answer.success).toBe(false)
    expect(generationRequests(emulator)).toHaveLength(1)
    if (!answer.success) expect(answer.error).toContain(WRONG_KEY_MESSAGES[family.family])
  })

  it('answers a complete request without streaming', async () => {
    quietConsole()
    emulator.script({ family: family.family, pieces: ['<think>why</think>', 'Because.'] })
    const answer = await service(emulator, family).sendRequest(messages)
    expect(answer).toMatchObject({ success: true, content: 'Because.', thinkContent: 'why' })
  })
})

// Each family waits as its library says between retries (the AI SDK two and four seconds), so
// these run side by side, each against its own emulator.
describe.concurrent('retries after a server error', () => {
  it.each(FAMILIES.filter((family) => family.key !== 'custom_My_Server_1b4e28ba-2fa1-11d2-883f-0016d3cca427'))(
    '$key makes three attempts after status 500',
    { timeout: 20_000 },
    async (family) => {
      const own = await startProviderEmulator({ apiKey: API_KEY })
      try {
        quietConsole()
        own.script({ family: family.family, status: 500, message: 'The server had an error', times: 5 })
        const answer = await service(own, family).sendRequest(messages, { stream: true })
        expect(answer.success).toBe(false)
        expect(generationRequests(own)).toHaveLength(3)
        if (answer.success) return
        expect(answer.error).toContain(family.key === 'openai' ? '500 The server had an error' : 'Failed after 3 attempts. Last error:')
      } finally {
        await own.close()
      }
    },
  )
})

describe('model listings', () => {
  const custom = FAMILIES[1]
  const byKey = (key: string) => FAMILIES.find((family) => family.key === key)!

  it.each([
    { family: byKey('openai'), path: '/openai/v1/models', ids: ['dall-e-3', 'gpt-4o', 'gpt-4o-mini', 'o1-mini', 'text-embedding-3-small'] },
    { family: custom, path: '/openai/v1/models', ids: ['dall-e-3', 'gpt-4o', 'gpt-4o-mini', 'o1-mini', 'text-embedding-3-small'] },
    { family: byKey('deepseek'), path: '/deepseek/v1/models', ids: ['deepseek-chat'] },
    { family: byKey('openrouter'), path: '/openrouter/api/v1/models', ids: ['anthropic/claude-sonnet-4', 'meta-llama/llama-3-70b-instruct', 'openai/gpt-4o'] },
    { family: byKey('gemini'), path: '/google/v1beta/openai/models', ids: ['gemini-2.5-flash', 'gemini-2.5-pro'] },
    { family: byKey('ollama'), path: '/ollama/v1/models', ids: ['llama3.2:latest', 'qwen2.5:7b'] },
  ])('$family.key lists its chat models sorted, from $path', async ({ family, path, ids }) => {
    quietConsole()
    expect(await service(emulator, family).listModels()).toEqual(ids)
    const [request] = emulator.requests
    expect(request).toMatchObject({ method: 'GET', path })
    expect(request.headers.authorization).toBe(`Bearer ${family.family === 'ollama' ? 'ollama' : API_KEY}`)
  })

  it.each([
    { base: '/ollama/api', listed: '/ollama/v1/models', line: 'Converting Ollama baseURL from' },
    { base: '/ollama/', listed: '/ollama/v1/models', line: 'Adding /v1 to Ollama baseURL:' },
    { base: '/ollama/v1', listed: '/ollama/v1/models', line: undefined },
  ])('turns the Ollama address $base into $listed', async ({ base, listed, line }) => {
    quietConsole()
    await service(emulator, byKey('ollama'), { baseURL: emulator.url + base }).listModels()
    expect(emulator.requests[0].path).toBe(listed)
    const lines = vi.mocked(console.log).mock.calls.map((call) => String(call[0]))
    if (line) expect(lines.some((text) => text.includes(line))).toBe(true)
  })

  it('reports a failed listing, which getModels turns into the empty fallback list', async () => {
    quietConsole()
    emulator.script({ family: 'openai', kind: 'models', status: 401, message: 'Incorrect API key provided' })
    await expect(service(emulator, byKey('openai')).listModels()).rejects.toThrow('401 Incorrect API key provided')
    expect(vi.mocked(console.error).mock.calls.map((call) => call[0])).toContain('[OpenAIProvider] Authentication failed - invalid API key')

    emulator.script({ family: 'deepseek', kind: 'models', status: 429, message: 'Slow down', times: 3 })
    expect(await service(emulator, byKey('deepseek')).getModels()).toEqual([])
    expect(vi.mocked(console.error).mock.calls.map((call) => call[0])).toContain('[VercelAIProvider] Rate limit exceeded for deepseek')
    expect(vi.mocked(console.warn).mock.calls.map((call) => call[0])).toContain('[VercelAIProvider] Falling back to static model list for deepseek')
  })

  it('cannot list Anthropic models, whose service wants its own key header', async () => {
    quietConsole()
    await expect(service(emulator, byKey('anthropic')).listModels()).rejects.toThrow('x-api-key header is required')
  })
})

describe('a quiet stream', () => {
  const openAi = FAMILIES[0]
  const anthropic = FAMILIES.find((family) => family.family === 'anthropic')!

  it.each([openAi, anthropic])('$key: keep-alive comments count as signs of life', async (family) => {
    quietConsole()
    emulator.script({ family: family.family, pieces: ['Still ', 'here.'], stall: { afterPieces: 1, forMs: 900, keepAliveEveryMs: 100 } })
    const answer = await service(emulator, family).sendRequest(messages, { stream: true, idleTimeoutMs: 450 })
    expect(answer).toMatchObject({ success: true, content: 'Still here.' })
  })
})

describe('request details', () => {
  const byKey = (key: string) => FAMILIES.find((family) => family.key === key)!
  const PIXEL = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII='
  const withImage: AIMessage[] = [
    { role: 'user', content: [{ type: 'text', text: 'What is this?' }, { type: 'image_url', image_url: { url: `data:image/png;base64,${PIXEL}` } }] },
  ]

  it('sends set limits, with request options winning over the configuration', async () => {
    const config = { maxTokens: 100, topP: 0.5, temperature: 0.2 }
    const options = { stream: true, maxTokens: 512, topP: 0.9, frequencyPenalty: 0.3 }
    await service(emulator, byKey('openai'), config).sendRequest(messages, options)
    await service(emulator, byKey('gemini'), config).sendRequest(messages, options)
    await service(emulator, byKey('anthropic'), config).sendRequest(messages, options)
    await service(emulator, byKey('ollama'), config).sendRequest(messages, options)
    const [openai, gemini, anthropic, ollama] = generationRequests(emulator).map((request) => request.body)
    expect(openai).toMatchObject({ max_tokens: 512, top_p: 0.9, frequency_penalty: 0.3, temperature: 0.2 })
    expect(gemini.generationConfig).toEqual({ maxOutputTokens: 512, topP: 0.9, frequencyPenalty: 0.3, temperature: 0.2 })
    expect(anthropic).toMatchObject({ max_tokens: 512, top_p: 0.9, temperature: 0.2 })
    expect(anthropic).not.toHaveProperty('frequency_penalty')
    expect(ollama.options).toEqual({ num_predict: 512, top_p: 0.9, frequency_penalty: 0.3, temperature: 0.2 })
  })

  it('passes images on in each protocol', async () => {
    await service(emulator, byKey('openai')).sendRequest(withImage, { stream: true })
    await service(emulator, byKey('ollama')).sendRequest(withImage, { stream: true })
    await service(emulator, byKey('gemini')).sendRequest(withImage, { stream: true })
    const [openai, ollama, gemini] = generationRequests(emulator).map((request) => request.body)
    expect(openai.messages).toEqual(withImage)
    expect(ollama.messages).toEqual([{ role: 'user', content: 'What is this?', images: [PIXEL] }])
    expect(gemini.contents[0].parts).toEqual([{ text: 'What is this?' }, { inlineData: { mimeType: 'image/png', data: PIXEL } }])
  })

  it('serves custom providers over the OpenAI protocol, recorded as "openai", with a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const custom = service(emulator, FAMILIES[1])
    expect(custom.getProvider()).toBe('openai')
    expect(custom.getModel()).toBe('my-model')
    expect(warn).toHaveBeenCalledWith(`[AIProviderService] 未知的AI提供商: ${FAMILIES[1].key}，使用OpenAI协议作为默认实现`)
    expect(service(emulator, byKey('deepseek')).getProvider()).toBe('deepseek')
    expect(() => new AIProviderService({ provider: '', apiKey: '', baseURL: '', model: 'm' })).toThrow()
  })
})
