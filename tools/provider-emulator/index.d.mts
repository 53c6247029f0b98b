export type ProviderFamily = 'openai' | 'deepseek' | 'openrouter' | 'anthropic' | 'google' | 'ollama'

/** One scripted reply. Text and reasoning are sent in the family's own framing. */
export interface ScriptedReply {
  /** The family whose requests this reply answers; any family when absent. */
  family?: ProviderFamily
  /** "chat" (the default) answers a generation request, "models" a model listing. */
  kind?: 'chat' | 'models'
  /** How many requests this reply answers (default 1). */
  times?: number
  /** The answer text, piece by piece; an empty list is an empty answer. */
  pieces?: string[]
  /** Reasoning sent on the family's separate channel, before the text. */
  reasoning?: string[]
  /** Milliseconds to wait before each piece (or before an error answer). */
  delayMs?: number
  /** The family's own finish reason text ("length", "MAX_TOKENS", "max_tokens", ...). */
  finishReason?: string
  usage?: { promptTokens: number; completionTokens: number }
  /** Answer with this status and the family's error body instead. */
  status?: number
  /** The error's text; "{apiKey}" in it stands for the key that the request carried (services quote refused keys). */
  message?: string
  code?: string
  headers?: Record<string, string>
  /**
   * End the stream after so many pieces with an error in the family's own framing; "{apiKey}" in its message
   * stands for the key that the request carried.
   */
  streamError?: { afterPieces: number; message: string }
  /** Cut the connection before answering, or after so many pieces. */
  drop?: 'immediately' | { afterPieces: number }
  /**
   * Go quiet after so many pieces, for `forMs` (for good when absent), then send the rest; with
   * `keepAliveEveryMs` the quiet is broken by the family's keep-alive comments (the event-stream families only).
   */
  stall?: { afterPieces: number; forMs?: number; keepAliveEveryMs?: number }
  /** Send every event of the answer in one write, as fast as the connection takes them. */
  burst?: boolean
  /** End the stream cleanly but with neither a finish reason nor the family's end mark. */
  unfinished?: boolean
  /** The model ids of a listing. */
  models?: string[]
}

export interface RecordedRequest {
  method: string
  path: string
  family?: ProviderFamily
  kind?: 'chat' | 'models'
  headers: Record<string, string | string[] | undefined>
  body: any
}

export interface ProviderEmulator {
  url: string
  baseUrls: Record<ProviderFamily, string>
  requests: RecordedRequest[]
  script(reply: ScriptedReply): void
  reset(): void
  close(): Promise<void>
}

export function startProviderEmulator(options?: { port?: number; host?: string; apiKey?: string }): Promise<ProviderEmulator>
