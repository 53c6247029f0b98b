import { describe, expect, it } from 'vitest'
import { MessageStatus, type Message } from '@/services/records'
import { setReasoningOpen } from '@/stores/readerState'
import { messageCopyText } from './messageCopyText'

function message(id: string, fields: Partial<Message>): Message {
  return { id, content: '', short: '', role: 'assistant', status: MessageStatus.COMPLETED, timestamp: 1, ...fields }
}

const picture = { type: 'image' as const, imageId: 1, alt: 'cup', mimeType: 'image/png' }

describe('the text of a message that is not drawn', () => {
  setReasoningOpen('opened', true)
  setReasoningOpen('folded', false)

  it.each([
    { name: 'a question with pictures gives its texts only', item: message('q', { role: 'user', content: ['Look:', picture, 'and this'] }), text: 'Look:\nand this' },
    { name: 'an answer gives its Markdown text', item: message('a', { content: '# Tea\n\n**Steep** it.' }), text: '# Tea\n\n**Steep** it.' },
    { name: 'an untouched reasoning block gives its title only', item: message('untouched', { content: 'A', thinkContent: 'R' }), text: '思考过程\n\nA' },
    { name: 'a reasoning block the reader opened gives its text', item: message('opened', { content: 'A', thinkContent: 'R' }), text: '思考过程\n\nR\n\nA' },
    { name: 'a reasoning block the reader folded gives its title only', item: message('folded', { content: 'A', thinkContent: 'R' }), text: '思考过程\n\nA' },
    { name: 'streaming reasoning is shown, under its live title', item: message('live', { status: MessageStatus.THINKING, thinkContent: 'R' }), text: '模型正在思考中\n\nR' },
    { name: 'a failed answer gives the text that arrived and the alert', item: message('e', { status: MessageStatus.ERROR, content: 'Half', errorMsg: '连接失败' }), text: 'Half\n\n消息发送失败\n\n连接失败' },
    { name: 'a failed answer without an error text shows its text in the alert', item: message('e2', { status: MessageStatus.ERROR, content: 'Half' }), text: 'Half\n\n消息发送失败\n\nHalf' },
    { name: 'a waiting placeholder gives nothing', item: message('w', { status: MessageStatus.WAITING }), text: '' },
  ])('$name', ({ item, text }) => {
    expect(messageCopyText(item)).toBe(text)
  })
})
