import { chatDatabase } from './chatDatabase'
import { messageDatabase } from './messageDatabase'
import type { MessageRecord } from './records'

/** A count that the record really holds: a finite number other than 0. */
function reported(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value !== 0
}

/**
 * The tokens one stored message reports: its total when set, else its prompt and completion tokens
 * when both are set, else none. Zero counts as "not reported", as providers that report nothing write 0.
 */
export function messageTokenCount(usage: MessageRecord['usage'] | null): number {
  if (!usage) return 0
  if (reported(usage.totalTokens)) return usage.totalTokens
  if (reported(usage.promptTokens) && reported(usage.completionTokens)) return usage.promptTokens + usage.completionTokens
  return 0
}

/**
 * Figures about what is stored on this machine. Each figure stands on its own: a failure is logged and
 * gives 0, so one broken table leaves the other figures shown.
 */
export class UsageStatisticsService {
  private static instance: UsageStatisticsService | undefined

  static getInstance(): UsageStatisticsService {
    UsageStatisticsService.instance ??= new UsageStatisticsService()
    return UsageStatisticsService.instance
  }

  /** Every stored message, of both roles and every status. */
  countMessages(): Promise<number> {
    return this.orZero('获取消息总数失败:', () => messageDatabase.messages.count())
  }

  /** The tokens that the stored messages report, summed. */
  sumTokens(): Promise<number> {
    return this.orZero('获取Token总数失败:', async () => {
      const records = await messageDatabase.messages.toArray()
      return records.reduce((total, record) => total + messageTokenCount(record.usage), 0)
    })
  }

  /** Milliseconds from the oldest to the newest stored message; 0 with fewer than two. */
  timeSpan(): Promise<number> {
    return this.orZero('获取使用时长失败:', async () => {
      // The timestamp index gives both ends without reading the messages in between.
      const byTime = () => messageDatabase.messages.orderBy('timestamp')
      const [first, last] = await Promise.all([byTime().first(), byTime().last()])
      return first && last ? last.timestamp - first.timestamp : 0
    })
  }

  countConversations(): Promise<number> {
    return this.orZero('获取会话数量失败:', () => chatDatabase.chats.count())
  }

  private async orZero(failureText: string, read: () => Promise<number>): Promise<number> {
    try {
      return await read()
    } catch (error) {
      console.error(`[UsageStatisticsService] ${failureText}`, error)
      return 0
    }
  }
}
