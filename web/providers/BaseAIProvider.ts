import { splitThinkContent } from './thinkSplitter'
import type { AIFailureResponse, AIRequestOptions, AIServiceConfig, AISuccessResponse, AIUsage, RequestConfig } from './types'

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

  protected createErrorResponse(error: string, raw?: unknown): AIFailureResponse {
    return { success: false, error, raw }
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

  protected handleError(error: unknown, context: string): AIFailureResponse {
    console.error(`[${this.logTag}] ${context} :`, error)
    return this.createErrorResponse(errorMessage(error) ?? `${context}失败`, error)
  }

  protected getFallbackModels(): string[] {
    return []
  }

  /** Code-unit order, as plain text comparison gives it. */
  protected sortModelIds(ids: string[]): string[] {
    return [...ids].sort()
  }
}
