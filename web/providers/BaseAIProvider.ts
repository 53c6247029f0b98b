import { answerRequestFailure } from '@/lib/failureAdvice'
import { maskKeys, withoutKeys } from '@/lib/secrets'
import { STREAM_IDLE_TIMEOUT_MS, StreamWatch, watchedFetch } from './streamWatch'
import { splitThinkContent, type ThinkStreamProcessor } from './thinkSplitter'
import type { AIFailureResponse, AIRequestOptions, AIServiceConfig, AISuccessResponse, AIUsage, RequestConfig } from './types'

/** A streamed answer that ended with neither a finish reason nor its protocol's end mark was cut off. */
export const INCOMPLETE_ANSWER_ERROR = '回答不完整：连接在回答结束前关闭，已保留收到的内容'

/** The error text of a request that was ended because the provider stayed silent. */
export function stalledAnswerError(idleMs: number): string {
  return `模型已停止回答：${Math.round(idleMs / 1000)} 秒内没有收到任何数据，已保留收到的内容`
}

export const DEFAULT_TEMPERATURE = 0.7

/** A value set and not zero; zero means "leave it to the provider" for these fields. */
export function nonZero(value: number | undefined): number | undefined {
  return value ? value : undefined
}

/** The error's own text for the console lines that name a cause. */
export function errorMessage(error: unknown): string | undefined {
  if (error instanceof Error) return error.message || undefined
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message || undefined
  }
  return undefined
}

/** The shared part of both model clients: request settings, answers and failures. */
export abstract class BaseAIProvider {
  constructor(readonly config: AIServiceConfig) {}

  /** The class name written in console lines (minified builds lose constructor names). */
  protected abstract readonly logTag: string
  /** The watch of the streamed request under way; a client serves one request at a time. */
  private activeWatch: StreamWatch | undefined
  /** The fetch that the client's library is given: paced bodies, every byte told to the watch. */
  protected readonly fetch = watchedFetch(() => this.activeWatch)

  /** Runs a streamed request under a watch that ends it once the provider stays silent for the limit. */
  protected async watched<T>(options: AIRequestOptions, run: (signal: AbortSignal) => Promise<T>): Promise<T> {
    const watch = new StreamWatch(options.idleTimeoutMs ?? STREAM_IDLE_TIMEOUT_MS)
    this.activeWatch = watch
    try {
      return await run(watch.signal)
    } finally {
      watch.stop()
    }
  }

  getModel(): string {
    return this.config.model
  }

  getProvider(): string {
    return 'openai'
  }

  protected createSuccessResponse(
    text: string,
    streamedThinking: string | undefined,
    usage: AIUsage | undefined,
    raw: unknown,
    finishReason: string | undefined,
  ): AISuccessResponse {
    const split = splitThinkContent(text)
    return { success: true, content: split.content, thinkContent: streamedThinking || split.thinkContent, usage, raw, finishReason }
  }

  /** A failure as it may be shown, logged and stored: a key that the provider quoted back is masked. */
  protected createErrorResponse(error: string, raw?: unknown): AIFailureResponse {
    return { success: false, error: maskKeys(error, this.config.apiKey), raw: withoutKeys(raw, this.config.apiKey) }
  }

  protected getRequestConfig(options: AIRequestOptions = {}): RequestConfig {
    const pick = <K extends 'temperature' | 'maxTokens' | 'topP' | 'frequencyPenalty'>(field: K) => options[field] ?? this.config[field] ?? undefined
    return {
      temperature: pick('temperature') ?? DEFAULT_TEMPERATURE,
      maxTokens: pick('maxTokens'),
      topP: pick('topP'),
      frequencyPenalty: pick('frequencyPenalty'),
      stream: options.stream ?? false,
    }
  }

  /** The failure worded for the user (see failureAdvice.ts), with the provider's own text after it. */
  protected handleError(error: unknown, context: string, partial = false): AIFailureResponse {
    const shown = withoutKeys(error, this.config.apiKey)
    console.error(`[${this.logTag}] ${context} :`, shown)
    const watch = this.activeWatch
    // The abort of a stalled request surfaces as whatever the library makes of it; the cause is the silence.
    if (watch?.stalled) return this.createErrorResponse(stalledAnswerError(watch.idleMs), shown)
    const cause = errorMessage(shown) === undefined ? `${context}失败` : shown
    return this.createErrorResponse(answerRequestFailure(cause, { began: watch?.answerBegan ?? false, partial }), shown)
  }

  /** A streamed answer that failed, with what had arrived before it failed. */
  protected streamFailure(error: unknown, context: string, processor: ThinkStreamProcessor): AIFailureResponse {
    const arrived = this.arrived(processor)
    return { ...this.handleError(error, context, Boolean(arrived.content || arrived.thinkContent)), ...arrived }
  }

  /** A streamed answer that ended without saying it was complete, with what had arrived. */
  protected incompleteAnswer(processor: ThinkStreamProcessor, raw?: unknown): AIFailureResponse {
    return { ...this.createErrorResponse(INCOMPLETE_ANSWER_ERROR, raw), ...this.arrived(processor) }
  }

  /** The texts that a stream brought, split as a finished answer's would be. */
  private arrived(processor: ThinkStreamProcessor): { content: string; thinkContent?: string } {
    const { fullContent, thinkContent } = processor.finish()
    const { content, thinkContent: reasoning } = this.createSuccessResponse(fullContent, thinkContent || undefined, undefined, undefined, undefined)
    return { content, thinkContent: reasoning }
  }

  protected getFallbackModels(): string[] {
    return []
  }

  /** Code-unit order, as plain text comparison gives it. */
  protected sortModelIds(ids: string[]): string[] {
    return [...ids].sort()
  }
}
