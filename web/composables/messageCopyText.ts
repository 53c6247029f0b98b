import { getContentText } from '@/providers/content'
import { MessageStatus, type Message } from '@/services/records'
import { thinkBlockStartsOpen, thinkBlockTitle, thinkTextShown } from './useThinkingBlock'

/**
 * What a selection over a whole message puts on the clipboard, for a message that is not drawn: its texts from the
 * store, in the order its view shows them. The think block gives its title, and its reasoning only while shown (a
 * folded block's text is hidden, so the browser leaves it out of a drawn message too); a failed answer gives the
 * alert's title; pictures and the footer give nothing.
 */
export function messageCopyText(message: Message): string {
  const parts: string[] = []
  if (message.role !== 'user' && message.thinkContent) {
    parts.push(thinkBlockTitle(message))
    if (thinkTextShown(message, thinkBlockStartsOpen(message))) parts.push(message.thinkContent)
  }
  const text = getContentText(message.content)
  parts.push(text)
  if (message.role !== 'user' && message.status === MessageStatus.ERROR) parts.push('消息发送失败', message.errorMsg || text)
  return parts.filter((part) => part !== '').join('\n\n')
}
