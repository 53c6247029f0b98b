import { UsageStatisticsService } from '@/services/usageStatisticsService'

/** The four figures of the statistics tab; each is read from the databases when it is asked for. */
export interface UsageStats {
  readonly totalMessages: Promise<number>
  readonly totalTokens: Promise<number>
  /** Milliseconds from the oldest to the newest stored message. */
  readonly totalTime: Promise<number>
  readonly conversationCount: Promise<number>
}

export function useAnalytics() {
  const service = UsageStatisticsService.getInstance()

  function getStats(): UsageStats {
    return {
      get totalMessages() {
        return service.countMessages()
      },
      get totalTokens() {
        return service.sumTokens()
      },
      get totalTime() {
        return service.timeSpan()
      },
      get conversationCount() {
        return service.countConversations()
      },
    }
  }

  return { getStats }
}
