import type { TokenUsage } from './records'

/** A count that a provider really reported: a finite number other than 0 (providers that report nothing write 0). */
function reported(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value !== 0
}

/**
 * The tokens a message's usage reports: its total when set, else prompt plus completion when both are set, else
 * none (0).
 */
export function tokenTotal(usage: Partial<TokenUsage> | null | undefined): number {
  if (!usage) return 0
  if (reported(usage.totalTokens)) return usage.totalTokens
  if (reported(usage.promptTokens) && reported(usage.completionTokens)) return usage.promptTokens + usage.completionTokens
  return 0
}
