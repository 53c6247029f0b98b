/** The configuration of one model request, or of one model listing. */
export interface AIServiceConfig {
  provider: string
  apiKey: string
  baseURL: string
  model: string
  temperature?: number
  maxTokens?: number
  topP?: number
  frequencyPenalty?: number
}

export interface AITextPart {
  type: 'text'
  text: string
}

export interface AIImagePart {
  type: 'image_url'
  image_url: { url: string }
}

export interface AIMessage {
  role: 'system' | 'user' | 'assistant'
  content: string | Array<AITextPart | AIImagePart>
}

export interface AIUsage {
  promptTokens: number
  completionTokens: number
  totalTokens: number
}

export type StreamUpdateCallback = (content: string, thinkContent: string, isInThinking: boolean) => void

export interface AIRequestOptions {
  stream?: boolean
  onUpdate?: StreamUpdateCallback
  /** How long a streamed request may stay silent before it is ended (default: `STREAM_IDLE_TIMEOUT_MS`). */
  idleTimeoutMs?: number
  temperature?: number
  maxTokens?: number
  topP?: number
  frequencyPenalty?: number
}

export interface AISuccessResponse {
  success: true
  content: string
  thinkContent?: string
  usage?: AIUsage
  raw?: unknown
  finishReason?: string
}

export interface AIFailureResponse {
  success: false
  error: string
  raw?: unknown
  /** What a streamed answer had brought before it failed, split as a finished answer would be. */
  content?: string
  thinkContent?: string
}

export type AIResponse = AISuccessResponse | AIFailureResponse

/** What the send path reports to the views for each streamed piece. */
export interface StreamUpdate {
  id: string
  content: string
  thinkContent: string
  role: 'assistant'
  status: 'thinking' | 'generating'
  timestamp: number
  short: string
}

/** The sampling values of one request, after options and configuration have been weighed. */
export interface RequestConfig {
  temperature: number
  maxTokens?: number
  topP?: number
  frequencyPenalty?: number
  stream: boolean
}

/** One model client: either protocol family implements this. */
export interface ModelClient {
  getModel(): string
  getProvider(): string
  sendRequest(messages: AIMessage[], options?: AIRequestOptions): Promise<AIResponse>
  /** The provider's model ids, sorted; fails when the listing failed. */
  listModels(): Promise<string[]>
  /** As `listModels`, but a failed listing gives the fallback list. */
  getModels(): Promise<string[]>
}
