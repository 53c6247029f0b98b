// Short texts that stand for a message's content: the conversation list's preview and a message's `short`.
import { cutBeforeSplitPair } from '@/lib/textCuts'
import type { MessageContent } from './records'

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
