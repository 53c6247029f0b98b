import type OpenAI from 'openai'
import { withoutKeys } from '@/lib/secrets'
import { errorMessage } from './BaseAIProvider'

/** The console lines of a failed listing, which each client words in its own way. */
export interface ListingFailureLines {
  failed: string
  authentication: string
  network: string
  rateLimit: string
  unknown: string
}

function failureCode(error: unknown): string | undefined {
  const withCode = error as { code?: unknown; cause?: { code?: unknown } } | null
  const code = withCode?.code ?? withCode?.cause?.code
  return typeof code === 'string' ? code : undefined
}

/**
 * Writes the cause of a failed listing: the first line, then the one that fits the cause. A service
 * that refuses a key may quote it in its message; the lines show it masked.
 */
export function logListingFailure(error: unknown, lines: ListingFailureLines, apiKey: string): void {
  const shown = withoutKeys(error, apiKey)
  console.error(lines.failed, errorMessage(shown))
  const status = (error as { status?: unknown } | null)?.status
  const code = failureCode(error)
  if (status === 401 || code === 'invalid_api_key') console.error(lines.authentication)
  else if (code === 'ENOTFOUND' || code === 'ECONNREFUSED') console.error(lines.network)
  else if (status === 429) console.error(lines.rateLimit)
  else console.error(lines.unknown, shown)
}

/** The ids of every model that the OpenAI-style model list of the client's base names. */
export async function listModelIds(client: OpenAI): Promise<string[]> {
  const ids: string[] = []
  for await (const model of client.models.list()) ids.push(model.id)
  return ids
}
