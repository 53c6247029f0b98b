import { shallowReactive } from 'vue'

/**
 * What the reader did to a message that the view alone cannot keep: a message far from the screen is not
 * drawn, so its view (and any state held inside it) is thrown away and made again when it comes back.
 * Kept per message id, outside every view, for the whole session.
 */
export interface MessageReaderState {
  /** The reader opened (true) or folded (false) the reasoning block; absent while the reader has not touched it. */
  reasoningOpen?: boolean
  /** How far each code block was scrolled sideways, by the block's key within its message. */
  codeScrollLeft?: Readonly<Record<string, number>>
}

/**
 * The newest states are kept up to this many messages; older ones are forgotten first. A reader touches a
 * handful of messages per conversation, so this holds every one a session can reach by scrolling back.
 */
export const READER_STATE_LIMIT = 2000

const states = shallowReactive(new Map<string, MessageReaderState>())

function update(messageId: string, change: Partial<MessageReaderState>): void {
  const next = { ...states.get(messageId), ...change }
  // Re-inserting moves the entry to the end, so the map's order is the order of last use.
  states.delete(messageId)
  states.set(messageId, next)
  if (states.size > READER_STATE_LIMIT) states.delete(states.keys().next().value as string)
}

export function readerState(messageId: string): MessageReaderState | undefined {
  return states.get(messageId)
}

export function setReasoningOpen(messageId: string, open: boolean): void {
  update(messageId, { reasoningOpen: open })
}

export function setCodeScrollLeft(messageId: string, blockKey: string, left: number): void {
  update(messageId, { codeScrollLeft: { ...states.get(messageId)?.codeScrollLeft, [blockKey]: left } })
}

/** Forgets the states of deleted messages. */
export function forgetReaderState(messageIds: Iterable<string>): void {
  for (const id of messageIds) states.delete(id)
}
