import OpenAI from 'openai'
import { generateText, streamText, type CoreMessage, type LanguageModelUsage, type LanguageModelV1 } from 'ai'
import { createAnthropic } from '@ai-sdk/anthropic'
import { createDeepSeek } from '@ai-sdk/deepseek'
import { createGoogleGenerativeAI } from '@ai-sdk/google'
import { createOpenAI } from '@ai-sdk/openai'
import { createOllama } from 'ollama-ai-provider'
import { BaseAIProvider, nonZero } from './BaseAIProvider'
import { listModelIds, logListingFailure } from './modelListing'
import { ThinkStreamProcessor } from './thinkSplitter'
import type { AIMessage, AIRequestOptions, AIResponse, AIServiceConfig, AIUsage, ModelClient } from './types'

export const OLLAMA_DEFAULT_BASE_URL = 'http://127.0.0.1:11434/api'

/** Model ids worth offering for chatting, out of everything an OpenAI-style listing returns. */
const CHAT_MODEL_WORDS = ['gpt', 'claude', 'chat', 'llama', 'gemma', 'mistral', 'qwen', 'instruct', 'conversation']

function isChatModelId(id: string): boolean {
  return CHAT_MODEL_WORDS.some((word) => id.includes(word)) || id.startsWith('o1')
}

const isGoogle = (key: string) => key === 'gemini' || key === 'google'

/** Makes the AI SDK provider object that speaks the protocol of the given provider key. */
function createAIProvider(key: string, apiKey: string, baseURL: string, fetch: typeof globalThis.fetch): (modelId: string) => LanguageModelV1 {
  const base = baseURL || undefined
  switch (key) {
    case 'ollama':
      return createOllama({ baseURL: baseURL || OLLAMA_DEFAULT_BASE_URL, fetch })
    case 'anthropic':
      // Anthropic refuses calls from a web page unless the caller says it means to make them.
      return createAnthropic({ apiKey, baseURL: base, headers: { 'anthropic-dangerous-direct-browser-access': 'true' }, fetch })
    case 'gemini':
    case 'google':
      return createGoogleGenerativeAI({ apiKey, baseURL: base, fetch })
    case 'deepseek':
      return createDeepSeek({ apiKey, baseURL: base, fetch })
    default:
      return createOpenAI({ apiKey, baseURL: base, compatibility: 'compatible', fetch })
  }
}

/**
 * True when a stream ended without the provider saying that the answer is complete. The SDK reports "unknown"
 * when no finish reason came; the Ollama provider reports "other", and no counts, when its last line ("done")
 * never came.
 */
function endedUnfinished(finishReason: string, usage: LanguageModelUsage | undefined): boolean {
  return finishReason === 'unknown' || (finishReason === 'other' && usageOf(usage) === undefined)
}

/** A text or a list of SDK parts; items that are neither text nor image pass on unchanged. */
function convertContent(content: unknown): string | unknown[] {
  if (typeof content === 'string') return content
  if (content === undefined || content === null) return ''
  if (!Array.isArray(content)) return String(content)
  return content.map((item: unknown) => {
    if (typeof item === 'string') return { type: 'text', text: item }
    const part = item as { type?: unknown; text?: unknown; image_url?: { url?: unknown } }
    if (part?.type === 'text') return { type: 'text', text: String(part.text ?? '') }
    if (part?.type === 'image_url') return { type: 'image', image: String(part.image_url?.url ?? '') }
    return item
  })
}

function convertToCoreMessages(messages: AIMessage[]): CoreMessage[] {
  return messages.map(({ role, content }) => ({ role, content: convertContent(content) }) as CoreMessage)
}

/** The SDK reports counts the provider did not send as not-a-number; such usage is left out. */
function usageOf(usage: LanguageModelUsage | undefined): AIUsage | undefined {
  if (!usage || !Number.isFinite(usage.promptTokens) || !Number.isFinite(usage.completionTokens)) return undefined
  return { promptTokens: usage.promptTokens, completionTokens: usage.completionTokens, totalTokens: usage.totalTokens }
}

/** Speaks each provider's own protocol through the AI SDK and its provider packages. */
export class VercelAIProvider extends BaseAIProvider implements ModelClient {
  protected readonly logTag = 'VercelAIProvider'
  readonly providerName: string
  readonly aiProvider: (modelId: string) => LanguageModelV1

  constructor(config: AIServiceConfig) {
    super(config)
    this.providerName = config.provider
    this.aiProvider = createAIProvider(config.provider.toLowerCase(), config.apiKey, config.baseURL, this.fetch)
  }

  override getProvider(): string {
    return this.providerName
  }

  async sendRequest(messages: AIMessage[], options: AIRequestOptions = {}): Promise<AIResponse> {
    const settings = this.getRequestConfig(options)
    const call = {
      model: this.aiProvider(this.config.model),
      messages: convertToCoreMessages(messages),
      temperature: settings.temperature,
      maxTokens: nonZero(settings.maxTokens),
      topP: nonZero(settings.topP),
      frequencyPenalty: nonZero(settings.frequencyPenalty),
    }
    try {
      if (settings.stream) return await this.watched(options, (abortSignal) => this.handleStreamResponse({ ...call, abortSignal }, options.onUpdate))
      return this.handleNonStreamResponse(await generateText(call))
    } catch (error) {
      return this.handleError(error, 'Vercel AI请求')
    }
  }

  private async handleStreamResponse(call: Parameters<typeof streamText>[0], onUpdate: AIRequestOptions['onUpdate']): Promise<AIResponse> {
    // A request that fails before its first step ends is reported to onError and never settles
    // usage, finish reason or response; waiting for them would hang, so the error is kept here.
    let lastError: unknown
    let finished = false
    const result = streamText({
      ...call,
      onError: ({ error }) => {
        lastError = error
      },
      onFinish: () => {
        finished = true
      },
    })
    const processor = new ThinkStreamProcessor()
    try {
      for await (const piece of result.textStream) processor.processStreamContent(piece, onUpdate)
      if (!finished && lastError !== undefined) return this.streamFailure(lastError, 'Vercel AI流式响应处理', processor)
      const [usage, finishReason, response] = await Promise.all([result.usage, result.finishReason, result.response])
      // The provider reported an error inside an answer under way: worded as a failure, with what had arrived.
      if (finishReason === 'error' && lastError !== undefined) return this.streamFailure(lastError, 'Vercel AI流式响应处理', processor)
      if (endedUnfinished(finishReason, usage)) return this.incompleteAnswer(processor, response)
      const { fullContent, thinkContent } = processor.finish(onUpdate)
      return this.createSuccessResponse(fullContent, thinkContent || undefined, usageOf(usage), response, finishReason)
    } catch (error) {
      return this.streamFailure(error, 'Vercel AI流式响应处理', processor)
    }
  }

  private handleNonStreamResponse(result: Awaited<ReturnType<typeof generateText>>): AIResponse {
    if (!result.text) return this.createErrorResponse('AI响应内容为空', result)
    return this.createSuccessResponse(result.text, undefined, usageOf(result.usage), result, result.finishReason)
  }

  private getModelsApiKey(): string {
    return this.providerName.toLowerCase() === 'ollama' ? 'ollama' : this.config.apiKey
  }

  private getModelsBaseURL(): string {
    const key = this.providerName.toLowerCase()
    const base = this.config.baseURL
    if (!base) return base
    if (isGoogle(key)) {
      // Google lists its models in OpenAI form only under its OpenAI-compatible path.
      const trimmed = base.replace(/\/$/, '')
      return trimmed.endsWith('/openai') ? trimmed : `${trimmed}/openai`
    }
    if (key !== 'ollama') return base
    if (base.endsWith('/api')) {
      const converted = `${base.slice(0, -'/api'.length)}/v1`
      console.log(`[VercelAIProvider] Converting Ollama baseURL from ${base} to ${converted}`)
      return converted
    }
    if (base.endsWith('/v1')) return base
    const appended = `${base.replace(/\/$/, '')}/v1`
    console.log(`[VercelAIProvider] Adding /v1 to Ollama baseURL: ${appended}`)
    return appended
  }

  private createModelsClient(): OpenAI {
    return new OpenAI({ apiKey: this.getModelsApiKey(), baseURL: this.getModelsBaseURL() || undefined, dangerouslyAllowBrowser: true })
  }

  /** Google names its models "models/<id>" in this list and has its own, Gemini-only filter. */
  private keepListedIds(ids: string[]): string[] {
    if (isGoogle(this.providerName.toLowerCase())) {
      return ids.map((id) => id.replace(/^models\//, '')).filter((id) => id.includes('gemini'))
    }
    return ids.filter(isChatModelId)
  }

  async listModels(): Promise<string[]> {
    const key = this.providerName
    console.log(`[VercelAIProvider] Fetching models for provider: ${key}`)
    try {
      const ids = this.sortModelIds(this.keepListedIds(await listModelIds(this.createModelsClient())))
      console.log(`[VercelAIProvider] Successfully fetched ${ids.length} models from ${key} API`)
      return ids
    } catch (error) {
      logListingFailure(error, {
        failed: `[VercelAIProvider] Failed to fetch models from ${key} API:`,
        authentication: `[VercelAIProvider] Authentication failed for ${key} - invalid API key`,
        network: `[VercelAIProvider] Network error - unable to reach ${key} API`,
        rateLimit: `[VercelAIProvider] Rate limit exceeded for ${key}`,
        unknown: `[VercelAIProvider] Unknown error occurred for ${key} : `,
      }, this.getModelsApiKey())
      throw error
    }
  }

  async getModels(): Promise<string[]> {
    try {
      return await this.listModels()
    } catch {
      console.warn(`[VercelAIProvider] Falling back to static model list for ${this.providerName}`)
      return this.getFallbackModels()
    }
  }
}
