// The shared failure form of the data services: log with the service's tag, answer the cause's text.
import Dexie from 'dexie'

/** A write refused for want of space: the disk is full, or the web view's storage quota is used up. */
export const STORAGE_FULL_TEXT = '存储空间不足，数据未能保存，请清理磁盘空间后重试'
/**
 * A transaction that the engine aborted without naming a cause: it could not write it to disk (WebKit reports a
 * full disk so), which the page cannot tell apart from other write failures.
 */
export const STORAGE_UNWRITTEN_TEXT = '数据未能写入磁盘（磁盘空间可能已满），请清理磁盘空间后重试'
/** Any other failure of the web view's database. */
export const STORAGE_FAILED_TEXT = '本地数据读写失败，数据未能保存，请稍后重试或重启程序'

const FULL_DISK_WORDS = /quota|disk is full|disk full|no space/i

/** The error and the causes that it wraps (a database library keeps the engine's own error as its inner one). */
function causes(error: unknown): unknown[] {
  const chain: unknown[] = []
  for (let cause = error; cause && chain.length < 5; cause = (cause as { inner?: unknown }).inner) chain.push(cause)
  return chain
}

function describes(cause: unknown): { name: string; message: string } {
  const { name, message } = (cause ?? {}) as { name?: unknown; message?: unknown }
  return { name: typeof name === 'string' ? name : '', message: typeof message === 'string' ? message : '' }
}

/** Whether the error came from the web view's storage (the database, its transactions or its quota). */
export function isStorageError(error: unknown): boolean {
  return causes(error).some((cause) => cause instanceof Dexie.DexieError || describes(cause).name === 'QuotaExceededError')
}

function storageFailureKind(error: unknown): string {
  const chain = causes(error)
  const full = chain.some((cause) => {
    const { name, message } = describes(cause)
    return name === 'QuotaExceededError' || FULL_DISK_WORDS.test(message)
  })
  if (full) return STORAGE_FULL_TEXT
  // An abort that the page caused carries the page's error as its inner one.
  const abortedByEngine = chain.length === 1 && error instanceof Dexie.DexieError && describes(error).name === 'AbortError'
  return abortedByEngine ? STORAGE_UNWRITTEN_TEXT : STORAGE_FAILED_TEXT
}

/** A Chinese sentence for a storage failure, with the engine's own text after it for a bug report. */
export function storageErrorText(error: unknown): string {
  const original = describes(error).message
  const text = storageFailureKind(error)
  return original ? `${text}（${original}）` : text
}

/** The caught error's message, or the operation's default text when the cause has none. */
export function errorText(error: unknown, defaultText: string): string {
  if (isStorageError(error)) return storageErrorText(error)
  if (error instanceof Error && error.message) return error.message
  if (typeof error === 'string' && error) return error
  return defaultText
}

/** Logs the failure ("<tag> <phrase>失败:" and the error) and answers the failed service result. */
export function failure(logText: string, error: unknown, defaultText: string): { success: false; error: string } {
  console.error(logText, error)
  return { success: false, error: errorText(error, defaultText) }
}
