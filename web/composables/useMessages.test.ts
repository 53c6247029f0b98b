import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { replaceContentText } from '@/providers/content'
import { ChatDataService } from '@/services/chatDataService'
import { MessageDataService } from '@/services/messageDataService'
import { messageDatabase } from '@/services/messageDatabase'
import type { ImageRef, Message, MessageContent } from '@/services/records'
import { resetDatabases } from '@/services/testDatabases'
import { useChatStore } from '@/stores/chat'
import { useMessageStore } from '@/stores/message'
import { quietConsole } from '@/tests/quietConsole'
import { createTestApp, type TestApp } from '@/tests/testApp'
import { useMessages } from './useMessages'

let app: TestApp
let chatId: string

beforeEach(async () => {
  quietConsole()
  await resetDatabases()
  app = await createTestApp('/')
  const created = await ChatDataService.getInstance().createChat('', 10)
  if (!created.success) throw new Error(created.error)
  chatId = created.chat.id
  useChatStore().setChatList([created.chat])
})
afterEach(() => vi.restoreAllMocks())

const picture = (imageId: number): ImageRef => ({ type: 'image', imageId, alt: `p${imageId}.png`, mimeType: 'image/png' })

async function shown(content: MessageContent): Promise<Message> {
  const created = await MessageDataService.getInstance().createMessage(chatId, content, 'user')
  if (!created.success) throw new Error(created.error)
  useMessageStore().addMessage(chatId, created.message)
  return created.message
}

describe('editMessage', () => {
  it.each([
    ['a text and two pictures, with a new text', ['old', picture(1), picture(2)], 'new', ['new', picture(1), picture(2)], 'new'],
    ['a text and two pictures, with a blank text', ['old', picture(1), picture(2)], '  ', [picture(1), picture(2)], '[多媒体消息]'],
    ['one picture alone, with a blank text', picture(3), '', picture(3), '[图片消息]'],
  ])('keeps the pictures of %s', async (_case, old: MessageContent, text, content, short) => {
    const message = await shown(old)
    const result = await app.use(useMessages).editMessage(chatId, message.id, replaceContentText(old, text))
    expect(result).toEqual({ success: true })
    expect(await messageDatabase.getMessage(message.id)).toMatchObject({ content, short })
    expect(useMessageStore().getMessages(chatId)[0]).toMatchObject({ content, short })
  })

  it('refuses a blank text for a message without pictures and stores nothing', async () => {
    const message = await shown('old')
    const result = await app.use(useMessages).editMessage(chatId, message.id, replaceContentText('old', ' \n'))
    expect(result).toEqual({ success: false, error: '消息内容不能为空' })
    expect(await messageDatabase.getMessage(message.id)).toMatchObject({ content: 'old' })
  })

  it('refuses a second edit while one runs, and the list entry shows the edited preview', async () => {
    const [first, second] = [await shown('one'), await shown('two')]
    const { editMessage } = app.use(useMessages)
    const running = editMessage(chatId, first.id, 'edited one')
    expect(await editMessage(chatId, second.id, 'edited two')).toEqual({ success: false, error: '正在编辑其他消息，请稍后再试' })
    expect(await running).toEqual({ success: true })
    await vi.waitFor(() => expect(useChatStore().chatList[0].lastMsgPreview).toBe('two'))
  })
})

describe('deleteMessage', () => {
  it('refuses a second deletion while one runs, while an edit proceeds', async () => {
    const [first, second, third] = [await shown('one'), await shown('two'), await shown('three')]
    const { deleteMessage, editMessage } = app.use(useMessages)
    const running = deleteMessage(chatId, first.id)
    expect(await deleteMessage(chatId, second.id)).toEqual({ success: false, error: '正在删除其他消息，请稍后再试' })
    expect(await editMessage(chatId, third.id, 'three, edited')).toEqual({ success: true })
    expect(await running).toEqual({ success: true })
    expect(useMessageStore().getMessages(chatId).map((message) => message.content)).toEqual(['two', 'three, edited'])
    await vi.waitFor(() => expect(useChatStore().chatList[0]).toMatchObject({ messageCount: 2, lastMsgPreview: 'three, edited' }))
  })

  it('answers a thrown failure with its text and lets the next deletion run', async () => {
    const message = await shown('one')
    const { deleteMessage } = app.use(useMessages)
    vi.spyOn(useMessageStore(), 'removeMessages').mockRejectedValueOnce(new Error('gone wrong'))
    expect(await deleteMessage(chatId, message.id)).toEqual({ success: false, error: 'gone wrong' })
    expect(await deleteMessage(chatId, message.id)).toEqual({ success: true })
  })
})
