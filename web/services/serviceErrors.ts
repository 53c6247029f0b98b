// The shared failure form of the data services: log with the service's tag, answer the cause's text.

/** The caught error's message, or the operation's default text when the cause has none. */
export function errorText(error: unknown, defaultText: string): string {
  if (error instanceof Error && error.message) return error.message
  if (typeof error === 'string' && error) return error
  return defaultText
}

/** Logs the failure ("<tag> <phrase>失败:" and the error) and answers the failed service result. */
export function failure(logText: string, error: unknown, defaultText: string): { success: false; error: string } {
  console.error(logText, error)
  return { success: false, error: errorText(error, defaultText) }
}
