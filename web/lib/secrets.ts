// A provider's API key lives in the system keyring and in memory only. Whatever the page shows or
// writes to the console names it by a masked form, so that a key never appears there in full.

const MASK = '••••'
/** Keys this short keep nothing visible: a few shown characters would give most of them away. */
const SHORTEST_PARTLY_SHOWN = 12

/** The key's first three and last four characters around a fixed mask; a short key is all mask. */
export function maskSecret(secret: string): string {
  if (secret.length < SHORTEST_PARTLY_SHOWN) return MASK + MASK
  return `${secret.slice(0, 3)}${MASK}${secret.slice(-4)}`
}

/** The text with every occurrence of the key replaced by its masked form. */
export function redactSecret(text: string, secret: string): string {
  return secret ? text.split(secret).join(maskSecret(secret)) : text
}

/**
 * The error itself when its text does not hold the key; otherwise a plain error with the masked text
 * (services may echo a refused key back in their error message).
 */
export function withoutSecret(error: unknown, secret: string): unknown {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : undefined
  if (!secret || message === undefined || !message.includes(secret)) return error
  return new Error(redactSecret(message, secret))
}

/** A record as the console may show it: the key only as "已设置" or "未设置". */
export function withKeyHidden<Shown extends { apiKey: string }>(record: Shown): Shown {
  return { ...record, apiKey: record.apiKey ? '已设置' : '未设置' }
}
