import type { AIProviderService } from '@/providers/AIProviderService'
import { contentToText, getContentText } from '@/providers/content'
import { cutText } from './contentPreview'
import { MessageStatus, type Message, type MessageContent } from './records'
import { errorText } from './serviceErrors'

export interface SummaryInput {
  aiProvider?: AIProviderService | null
  messages?: readonly Message[] | null
}

export type SummaryResult = { success: true; title: string } | { success: false; error: string }

const PROMPT_HEADING = '请为以下对话生成一个简洁的标题（4-8个字），直接返回标题，不要包含任何解释：'
const PROMPT_MESSAGES = 4
/** A model that ignores the prompt's length may answer with paragraphs; the list shows a title, not an essay. */
export const TITLE_MAX_LENGTH = 50
const WRAPPING_MARKS = new Set(['"', "'", '`'])

function hasText(message: Message): boolean {
  return contentToText(message.content).trim() !== ''
}

/** The text trimmed and cut to `TITLE_MAX_LENGTH` UTF-16 units without splitting a character. */
function fitTitle(text: string): string {
  return cutText(text.trim(), TITLE_MAX_LENGTH).trim()
}

/**
 * The title as the model wrote it, trimmed, less one straight quote or backtick at each end, and cut to
 * `TITLE_MAX_LENGTH` characters without splitting a character.
 */
export function cleanTitle(answer: string): string {
  let title = answer.trim()
  if (title && WRAPPING_MARKS.has(title[0])) title = title.slice(1)
  if (title && WRAPPING_MARKS.has(title[title.length - 1])) title = title.slice(0, -1)
  return fitTitle(title)
}

/**
 * The title of a conversation that its first question names, for users who leave automatic titles off:
 * the question's text on one line (every run of white space one blank), cut as generated titles are.
 * A question of pictures only gives no title.
 */
export function titleFromQuestion(content: MessageContent): string {
  return fitTitle(getContentText(content).replace(/\s+/g, ' '))
}

/** Asks a model for a short title of a conversation's first exchange. */
export class SummaryDataService {
  private static instance: SummaryDataService | undefined

  static getInstance(): SummaryDataService {
    SummaryDataService.instance ??= new SummaryDataService()
    return SummaryDataService.instance
  }

  /** True when the messages hold a question with text and a completed answer with text. */
  static canSummarize(messages: readonly Message[]): boolean {
    const question = messages.some((message) => message.role === 'user' && hasText(message))
    const answer = messages.some(
      (message) => message.role === 'assistant' && message.status === MessageStatus.COMPLETED && hasText(message),
    )
    return question && answer
  }

  validateInput(input: SummaryInput): { valid: true } | { valid: false; error: string } {
    if (!input.aiProvider) return { valid: false, error: 'AI服务提供商不能为空' }
    if (!Array.isArray(input.messages)) return { valid: false, error: '消息列表不能为空' }
    return { valid: true }
  }

  /** The first messages with text, oldest first; none unless both a question and an answer are among them. */
  processMessages(messages: readonly Message[]): Message[] {
    const usable = messages.filter((message) => hasText(message) && message.status !== MessageStatus.ERROR)
    const roles = new Set(usable.map((message) => message.role))
    if (!roles.has('user') || !roles.has('assistant')) return []
    return [...usable].sort((a, b) => (a.timestamp ?? 0) - (b.timestamp ?? 0)).slice(0, PROMPT_MESSAGES)
  }

  buildSummaryPrompt(messages: readonly Message[]): string {
    const blocks = messages.map((message) => `${message.role === 'user' ? '用户' : '助手'}: ${contentToText(message.content)}`)
    return [PROMPT_HEADING, ...blocks].join('\n\n')
  }

  async generateSummary(input: SummaryInput): Promise<SummaryResult> {
    try {
      const checked = this.validateInput(input)
      if (!checked.valid) return { success: false, error: checked.error }
      const chosen = this.processMessages(input.messages ?? [])
      if (chosen.length === 0) return { success: false, error: '没有可用于总结的消息' }
      const answer = await input.aiProvider!.sendRequest([{ role: 'user', content: this.buildSummaryPrompt(chosen) }])
      if (!answer.success || !answer.content) {
        const error = answer.success ? 'AI生成总结失败' : answer.error || 'AI生成总结失败'
        console.warn('[SummaryDataService] AI生成总结失败:', error)
        return { success: false, error }
      }
      const title = cleanTitle(answer.content)
      if (!title) return { success: false, error: 'AI生成的标题为空' }
      console.log('[SummaryDataService] 标题生成成功:', title)
      return { success: true, title }
    } catch (error) {
      console.error('[SummaryDataService] 生成会话标题失败:', error)
      return { success: false, error: errorText(error, '生成会话标题失败') }
    }
  }
}
