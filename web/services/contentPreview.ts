// Short texts that stand for a message's content (the conversation list's preview and a message's `short`), and
// texts cut to the length that a toast, a dialog or an error alert shows.
import { cutBeforeSplitPair } from '@/lib/textCuts'
import type { MessageContent } from './records'

/** A message's `short`, the short-text rule. */
const SHORT_TEXT_LENGTH = 50
/** The preview of a conversation's last message that the conversation keeps. */
const LAST_MESSAGE_PREVIEW_LENGTH = 20
/** The `short` of each streamed piece of an answer. */
export const STREAMED_SHORT_LENGTH = 100

const MULTIMEDIA_MESSAGE = '[多媒体消息]'
const IMAGE_MESSAGE = '[图片消息]'
const OTHER_MESSAGE = '[消息]'

/**
 * The first `limit` UTF-16 code units of the text. A cut that would fall between the two halves of a surrogate
 * pair (an emoji, say) is made before the pair instead, so the text never ends in half a character.
 */
export function cutText(text: string, limit: number): string {
  if (text.length <= limit) return text
  return text.slice(0, cutBeforeSplitPair(text, limit))
}

/** The text cut as `cutText` does, followed by "..." when the text is longer than the limit. */
export function truncateText(text: string, limit: number): string {
  return text.length <= limit ? text : `${cutText(text, limit)}...`
}

/** The longest text that a toast, a dialog or an error alert shows; where a text is stored, it is kept whole. */
export const SHOWN_TEXT_LIMIT = 1000

/** The text as a toast, a dialog or an error alert shows it: at most a length that a person reads, "..." when cut. */
export function shownText(text: string): string {
  return truncateText(text, SHOWN_TEXT_LIMIT)
}

/** The text that represents the content: the text itself, a list's first text, or a placeholder word. */
export function contentSourceText(content: MessageContent | null | undefined): string {
  if (typeof content === 'string') return content
  if (Array.isArray(content)) {
    const firstText = content.find((item): item is string => typeof item === 'string')
    return firstText ? firstText : MULTIMEDIA_MESSAGE
  }
  if (content && typeof content === 'object' && content.type === 'image') return IMAGE_MESSAGE
  return OTHER_MESSAGE
}

/** A message's `short`: the text that represents its content, cut after 50 characters and followed by "..." then. */
export function shortText(content: MessageContent | null | undefined): string {
  return truncateText(contentSourceText(content), SHORT_TEXT_LENGTH)
}

/** A conversation's preview of its last message: as `shortText`, after 20 characters. */
export function lastMessagePreview(content: MessageContent | null | undefined): string {
  return truncateText(contentSourceText(content), LAST_MESSAGE_PREVIEW_LENGTH)
}

/** The `short` of a streamed piece: the answer's first 100 characters so far, without "...". */
export function streamedShortText(text: string): string {
  return cutText(text, STREAMED_SHORT_LENGTH)
}
