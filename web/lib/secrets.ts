// A provider's API key lives in the system keyring and in memory only. Whatever the page shows, writes to the
// console or stores names it by a masked form, so that a key never appears there in full, also when a provider
// quotes the key back in its error message.

const MASK = '••••'
/** Keys this short keep nothing visible: a few shown characters would give most of them away. */
const SHORTEST_PARTLY_SHOWN = 12
/** A run of key characters this long that a key holds is taken for a quoted piece of that key. */
const SHORTEST_KEY_PIECE = 8
const KEY_PIECE = new RegExp(`[A-Za-z0-9_-]{${SHORTEST_KEY_PIECE},}`, 'g')
/** How deep an error or a provider's answer is followed when its texts are masked. */
const DEEPEST_MASKED = 10

/** The keys that the user has configured, as the provider records hold them now. */
let configuredKeys: readonly string[] = []

/** The key's first three and last four characters around a fixed mask; a short key is all mask. */
export function maskSecret(secret: string): string {
  if (secret.length < SHORTEST_PARTLY_SHOWN) return MASK + MASK
  return `${secret.slice(0, 3)}${MASK}${secret.slice(-4)}`
}

/** The text with every occurrence of the key replaced by its masked form. */
export function redactSecret(text: string, secret: string): string {
  return secret ? text.split(secret).join(maskSecret(secret)) : text
}

/** Takes the keys configured now; every text masked from then on is masked against them. */
export function rememberConfiguredKeys(keys: Iterable<string>): void {
  configuredKeys = [...new Set([...keys].filter(Boolean))].sort((one, other) => other.length - one.length)
}

/**
 * The text with every configured key, and the key sent with the request, masked as the key field shows it: the
 * key itself, its escaped forms (a JSON or address text may quote it so) and any long enough piece of it.
 */
export function maskKeys(text: string, requestKey = ''): string {
  const keys = requestKey && !configuredKeys.includes(requestKey) ? [requestKey, ...configuredKeys] : configuredKeys
  let masked = text
  for (const key of keys) {
    for (const form of new Set([key, JSON.stringify(key).slice(1, -1), encodeURIComponent(key)])) masked = masked.split(form).join(maskSecret(key))
  }
  return masked.replace(KEY_PIECE, (piece) => {
    const holder = keys.find((key) => key.length >= SHORTEST_KEY_PIECE && key.includes(piece))
    return holder ? maskSecret(holder) : piece
  })
}

/** A copy of the error with its message and stack masked, keeping its kind and its other fields. */
function maskedError(error: Error, mask: (text: string) => string, fields: Record<string, unknown>): Error {
  const copy = Object.assign(Object.create(Object.getPrototypeOf(error) as object) as Error, fields)
  Object.defineProperty(copy, 'message', { value: mask(error.message), writable: true, configurable: true })
  if (typeof error.stack === 'string') Object.defineProperty(copy, 'stack', { value: mask(error.stack), writable: true, configurable: true })
  return copy
}

/** The value itself when none of its texts changes; otherwise a copy with the texts masked. Functions are left out. */
function maskValue(value: unknown, mask: (text: string) => string, depth: number): unknown {
  if (typeof value === 'string') return mask(value)
  if (typeof value === 'function') return undefined
  if (typeof value !== 'object' || value === null) return value
  if (depth >= DEEPEST_MASKED) return undefined
  const entries = Object.entries(value)
  const masked = entries.map(([name, field]) => [name, maskValue(field, mask, depth + 1)] as const)
  const fieldsChanged = masked.some(([, field], index) => field !== entries[index][1])
  if (value instanceof Error) {
    const textsChanged = mask(value.message) !== value.message || (typeof value.stack === 'string' && mask(value.stack) !== value.stack)
    return fieldsChanged || textsChanged ? maskedError(value, mask, Object.fromEntries(masked)) : value
  }
  if (!fieldsChanged) return value
  return Array.isArray(value) ? masked.map(([, field]) => field) : Object.fromEntries(masked)
}

/**
 * An error or a provider's answer as it may be shown, logged or stored: the value itself when none of its texts
 * holds a key (see `maskKeys`), otherwise a copy with the keys masked. A bare text becomes an error.
 */
export function withoutKeys(value: unknown, requestKey = ''): unknown {
  if (typeof value === 'string') {
    const masked = maskKeys(value, requestKey)
    return masked === value ? value : new Error(masked)
  }
  return maskValue(value, (text) => maskKeys(text, requestKey), 0)
}

/** A record as the console may show it: the key only as "已设置" or "未设置". */
export function withKeyHidden<Shown extends { apiKey: string }>(record: Shown): Shown {
  return { ...record, apiKey: record.apiKey ? '已设置' : '未设置' }
}
