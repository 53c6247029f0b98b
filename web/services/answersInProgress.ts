// Which conversations have an answer being produced by this page right now. An answer stored "waiting" or
// "thinking" in a conversation without one was cut off by a closed or crashed page and will never finish.

const inProgress = new Map<string, number>()

/** Notes an answer under way in the conversation; the returned function ends it (once, however often called). */
export function beginAnswer(chatId: string): () => void {
  inProgress.set(chatId, (inProgress.get(chatId) ?? 0) + 1)
  let ended = false
  return () => {
    if (ended) return
    ended = true
    const left = (inProgress.get(chatId) ?? 1) - 1
    if (left > 0) inProgress.set(chatId, left)
    else inProgress.delete(chatId)
  }
}

export function hasAnswerInProgress(chatId: string): boolean {
  return inProgress.has(chatId)
}
