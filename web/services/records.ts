// The stored record types of the three databases and the shapes the data services hand out.

/** The id of the empty conversation shown at "/" before the first message; never stored. */
export const DRAFT_CHAT_ID = '0'

export enum MessageStatus {
  WAITING = 'waiting',
  THINKING = 'thinking',
  /** Answer text arriving; held in memory only, never stored. */
  GENERATING = 'generating',
  COMPLETED = 'completed',
  ERROR = 'error',
}

export type MessageRole = 'user' | 'assistant'

export interface ImageRef {
  type: 'image'
  imageId: number
  alt: string
  mimeType: string
}

/** A text, one image alone, or a list of texts and images with the texts first. */
export type MessageContent = string | ImageRef | Array<string | ImageRef>

export interface TokenUsage {
  promptTokens: number
  completionTokens: number
  totalTokens: number
}

/** One row of a conversation's memory table: its content joins the system text when the keyword occurs. */
export interface MemoryRow {
  keyword: string
  content: string
}

export interface ChatRecord {
  id: string
  short: string
  time: number
  updated: number
  lastMsgPreview: string
  messageCount: number
  pinned?: boolean | null
  systemPrompt?: string | null
  historyMsgCount?: number | null
  temperature?: number | null
  maxTokens?: number | null
  topP?: number | null
  frequencyPenalty?: number | null
  /** Stored with the conversation so that the rows survive a reload; older records have none. */
  memoryTable?: MemoryRow[] | null
}

export interface MessageRecord {
  id: string
  chatId: string
  content: MessageContent
  short: string
  role: MessageRole
  model?: string
  provider?: string
  status: MessageStatus
  timestamp: number
  thinkContent?: string
  usage?: TokenUsage
  raw?: unknown
  tools?: unknown
  toolCalls?: unknown
  toolResponses?: unknown
  errorMsg?: string
}

export interface ImageRecord {
  id: number
  name: string
  blob: Blob
  mimeType: string
  size: number
  createdAt: Date
}

/** A conversation as the services hand it out: the record without `updated`, gaps filled. */
export interface Chat {
  id: string
  short: string
  time: number
  lastMsgPreview: string
  messageCount: number
  pinned: boolean
  systemPrompt?: string | null
  historyMsgCount?: number | null
  temperature?: number | null
  maxTokens?: number | null
  topP?: number | null
  frequencyPenalty?: number | null
  memoryTable?: MemoryRow[]
}

/** A message as the services hand it out: the record without `chatId`. */
export type Message = Omit<MessageRecord, 'chatId'>

/** The failures that a caller handles otherwise than by showing the text: the record asked for is not stored. */
export type ServiceFailureCode = 'not-found'

/** What every data-service operation answers instead of throwing. */
export type ServiceResult<Payload extends object = object> =
  | ({ success: true; error?: undefined } & Payload)
  | { success: false; error: string; code?: ServiceFailureCode }
