import OpenAI from 'openai'
import type { ChatCompletionCreateParamsBase, ChatCompletionMessageParam } from 'openai/resources/chat/completions'
import { BaseAIProvider, nonZero } from './BaseAIProvider'
import { listModelIds, logListingFailure } from './modelListing'
import { readServerSentEvents } from './serverSentEvents'
import { ThinkStreamProcessor } from './thinkSplitter'
import type { AIMessage, AIRequestOptions, AIResponse, AIServiceConfig, ModelClient, RequestConfig, StreamUpdateCallback } from './types'

export type OpenAIProviderConfig = Omit<AIServiceConfig, 'provider'>

/** Speaks the OpenAI chat-completions protocol through the OpenAI client library. */
export class OpenAIProvider extends BaseAIProvider implements ModelClient {
  protected readonly logTag = 'OpenAIProvider'
  readonly openaiClient: OpenAI
  /** The same client for streamed answers, whose bodies go through the watched fetch. */
  private readonly streamingClient: OpenAI

  constructor(config: OpenAIProviderConfig) {
    super({ ...config, provider: 'openai' })
    // The page itself talks to the provider, so the library must be allowed to run in a browser.
    // Retries and the time limit stay at the library's defaults.
    const options = { apiKey: config.apiKey, baseURL: config.baseURL || undefined, dangerouslyAllowBrowser: true }
    this.openaiClient = new OpenAI(options)
    this.streamingClient = new OpenAI({ ...options, fetch: this.fetch })
  }

  async sendRequest(messages: AIMessage[], options: AIRequestOptions = {}): Promise<AIResponse> {
    const settings = this.getRequestConfig(options)
    const body = this.requestBody(messages, settings)
    try {
      if (settings.stream) {
        return await this.watched(options, async (signal) => {
          // The library's retries and status errors apply; the events are read here, in time linear in their size.
          const response = await this.streamingClient.chat.completions.create({ ...body, stream: true }, { signal }).asResponse()
          return this.handleStreamResponse(response, options.onUpdate)
        })
      }
      const completion = await this.openaiClient.chat.completions.create({ ...body, stream: false })
      return this.handleNonStreamResponse(completion)
    } catch (error) {
      return this.handleError(error, 'OpenAI请求')
    }
  }

  private requestBody(messages: AIMessage[], settings: RequestConfig): Omit<ChatCompletionCreateParamsBase, 'stream'> {
    return {
      model: this.config.model,
      messages: this.convertToOpenAIMessages(messages),
      temperature: settings.temperature,
      max_tokens: nonZero(settings.maxTokens),
      top_p: nonZero(settings.topP),
      frequency_penalty: nonZero(settings.frequencyPenalty),
    }
  }

  private convertToOpenAIMessages(messages: AIMessage[]): ChatCompletionMessageParam[] {
    return messages.map(({ role, content }) => ({ role, content }) as ChatCompletionMessageParam)
  }

  private async handleStreamResponse(response: Response, onUpdate?: StreamUpdateCallback): Promise<AIResponse> {
    const processor = new ThinkStreamProcessor()
    let finishReason: string | undefined
    let sawEndMark = false
    try {
      for await (const event of readServerSentEvents(response.body!)) {
        if (sawEndMark) continue
        if (event.data.startsWith('[DONE]')) {
          sawEndMark = true
          continue
        }
        const data = JSON.parse(event.data)
        if (event.event === 'error') throw new OpenAI.APIError(undefined, data?.error, data?.message, undefined)
        if (data?.error) throw new OpenAI.APIError(undefined, data.error, undefined, undefined)
        // Other named events are not chat chunks.
        if (event.event !== undefined) continue
        const choice = (data as OpenAI.Chat.Completions.ChatCompletionChunk).choices?.[0]
        if (!choice) continue
        if (choice.delta?.content) processor.processStreamContent(choice.delta.content, onUpdate)
        if (choice.finish_reason != null) finishReason = choice.finish_reason
      }
    } catch (error) {
      return this.streamFailure(error, 'OpenAI流式响应处理', processor)
    }
    if (!sawEndMark && finishReason === undefined) return this.incompleteAnswer(processor)
    const { fullContent, thinkContent } = processor.finish(onUpdate)
    return this.createSuccessResponse(fullContent, thinkContent || undefined, undefined, undefined, finishReason)
  }

  private handleNonStreamResponse(completion: OpenAI.Chat.Completions.ChatCompletion): AIResponse {
    const choice = completion.choices?.[0]
    const text = choice?.message?.content
    if (!text) return this.createErrorResponse('AI响应内容为空', completion)
    const usage = completion.usage && {
      promptTokens: completion.usage.prompt_tokens,
      completionTokens: completion.usage.completion_tokens,
      totalTokens: completion.usage.total_tokens,
    }
    return this.createSuccessResponse(text, undefined, usage, completion, choice.finish_reason ?? undefined)
  }

  async listModels(): Promise<string[]> {
    console.log('[OpenAIProvider] Fetching models from OpenAI API...')
    try {
      const ids = this.sortModelIds(await listModelIds(this.openaiClient))
      console.log(`[OpenAIProvider] Successfully fetched ${ids.length} models from API`)
      return ids
    } catch (error) {
      logListingFailure(error, {
        failed: '[OpenAIProvider] Failed to fetch models from API:',
        authentication: '[OpenAIProvider] Authentication failed - invalid API key',
        network: '[OpenAIProvider] Network error - unable to reach OpenAI API',
        rateLimit: '[OpenAIProvider] Rate limit exceeded',
        unknown: '[OpenAIProvider] Unknown error occurred:',
      }, this.config.apiKey)
      throw error
    }
  }

  async getModels(): Promise<string[]> {
    try {
      return await this.listModels()
    } catch {
      console.warn('[OpenAIProvider] Falling back to static model list')
      return this.getFallbackModels()
    }
  }
}
