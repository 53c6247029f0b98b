import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { beginAnswer } from '@/services/answersInProgress'
import { MessageDataService } from '@/services/messageDataService'
import { messageDatabase } from '@/services/messageDatabase'
import { MessageStatus, type Message } from '@/services/records'
import { resetDatabases } from '@/services/testDatabases'
import { quietConsole, type ConsoleLines } from '@/tests/quietConsole'
import { RECENT_CONVERSATIONS, useMessageStore } from './message'
import { readerState, setReasoningOpen } from './readerState'

let consoleLines: ConsoleLines

beforeEach(async () => {
  consoleLines = quietConsole()
  await resetDatabases()
  setActivePinia(createPinia())
})
afterEach(() => vi.restoreAllMocks())

function message(id: string, fields: Partial<Message> = {}): Message {
  return { id, content: `text ${id}`, short: `text ${id}`, role: 'user', status: MessageStatus.COMPLETED, timestamp: 1, ...fields }
}

async function storedMessages(chatId: string, count: number): Promise<Message[]> {
  const service = MessageDataService.getInstance()
  const stored: Message[] = []
  for (let index = 0; index < count; index += 1) {
    const created = await service.createMessage(chatId, `message ${index}`, 'user')
    if (!created.success) throw new Error(created.error)
    stored.push(created.message)
  }
  return stored
}

describe('message lists', () => {
  it('answers an empty list for an unknown conversation and starts one on the first message', () => {
    const store = useMessageStore()
    expect(store.getMessages('c')).toEqual([])
    expect(store.hasMessages('c')).toBe(false)
    store.setMessages('c', [])
    expect(store.hasMessages('c')).toBe(false)
    store.addMessage('d', message('m1'))
    expect(store.getMessages('d').map((item) => item.id)).toEqual(['m1'])
    expect(store.hasMessages('d')).toBe(true)
  })

  it('stores a new list object on every change, so a view bound to the old one sees the change', () => {
    const store = useMessageStore()
    const given = [message('m1')]
    store.setMessages('c', given)
    const lists = [store.getMessages('c')]
    store.addMessage('c', message('m2'))
    lists.push(store.getMessages('c'))
    store.updateMessage('c', { id: 'm1', content: 'changed' })
    lists.push(store.getMessages('c'))
    expect(new Set([given, ...lists]).size).toBe(4)
    expect(given).toEqual([message('m1')])
  })

  it.each([
    ['an empty content keeps the streamed text', { content: '' }, { content: 'so far' }],
    ['a new content replaces it', { content: 'more' }, { content: 'more' }],
    ['an absent think text keeps the old one', { thinkContent: undefined }, { thinkContent: 'pondering' }],
    ['an empty think text replaces it', { thinkContent: '' }, { thinkContent: '' }],
    ['an empty short keeps the old one', { short: '' }, { short: 'so far' }],
    ['an undefined field of the patch overwrites', { errorMsg: undefined, model: undefined }, { errorMsg: undefined, model: undefined }],
    ['a status replaces the old one', { status: MessageStatus.GENERATING }, { status: MessageStatus.GENERATING }],
  ])('merges a patch: %s', (_case, patch, expected) => {
    const store = useMessageStore()
    const old = message('a', { content: 'so far', short: 'so far', thinkContent: 'pondering', errorMsg: 'e', model: 'm' })
    store.setMessages('c', [message('before'), old, message('after')])
    store.updateMessage('c', { id: 'a', ...patch })
    const list = store.getMessages('c')
    expect(list.map((item) => item.id)).toEqual(['before', 'a', 'after'])
    expect(list[1]).toMatchObject({ ...old, ...expected })
  })

  it('ignores a patch for a conversation without a list or a message not in it', () => {
    const store = useMessageStore()
    store.updateMessage('none', { id: 'a', content: 'x' })
    store.setMessages('c', [message('a')])
    const before = store.getMessages('c')
    store.updateMessage('c', { id: 'b', content: 'x' })
    expect(store.getMessages('none')).toEqual([])
    expect(store.getMessages('c')).toBe(before)
  })
})

describe('the lists held', () => {
  const held = () => [...useMessageStore().messageMap.keys()].sort()
  const ids = (count: number, prefix = 'c') => Array.from({ length: count }, (_, index) => `${prefix}${index}`)

  it('are the one on screen, those being answered and the few used last, together; using a list keeps it', () => {
    const store = useMessageStore()
    store.setMessages('shown', [message('s')])
    store.keepShown('shown')
    store.setMessages('answering', [message('a')])
    const endAnswer = beginAnswer('answering')
    const older = ids(RECENT_CONVERSATIONS + 3)
    for (const chatId of older) store.setMessages(chatId, [message(`${chatId}-m`)])
    const kept = older.slice(-(RECENT_CONVERSATIONS - 1))
    expect(held()).toEqual(['answering', 'shown', ...kept].sort())
    // A streamed piece into the oldest of them makes it the one used last, so the next oldest goes instead.
    store.updateMessage(kept[0], { id: `${kept[0]}-m`, content: 'more' })
    store.setMessages('newest', [message('n')])
    expect(held()).toEqual(['answering', 'shown', kept[0], ...kept.slice(2), 'newest'].sort())
    expect(store.getMessages('c1')).toEqual([])

    endAnswer()
    store.keepShown('0')
    for (const chatId of ids(RECENT_CONVERSATIONS + 1, 'later')) store.setMessages(chatId, [message(`${chatId}-m`)])
    expect(held()).toEqual(ids(RECENT_CONVERSATIONS + 1, 'later').sort())
  })

  it('lose a deleted conversation at once', () => {
    const store = useMessageStore()
    store.setMessages('doomed', [message('m')])
    store.keepShown('doomed')
    store.forgetMessages('doomed')
    expect(held()).toEqual([])
    expect(store.hasMessages('doomed')).toBe(false)
  })
})

describe('lists read from storage', () => {
  it('keep the in-memory list when it changed after the read began', () => {
    const store = useMessageStore()
    const readAt = store.messagesRevision('c')
    store.addMessage('c', message('question'))
    store.addMessage('c', message('placeholder', { role: 'assistant', status: MessageStatus.WAITING }))
    expect(store.setLoadedMessages('c', [], readAt)).toBe(false)
    expect(store.getMessages('c').map((item) => item.id)).toEqual(['question', 'placeholder'])

    const current = store.messagesRevision('c')
    expect(store.setLoadedMessages('c', [message('fresh')], current)).toBe(true)
    expect(store.getMessages('c').map((item) => item.id)).toEqual(['fresh'])
  })
})

describe('removeMessages', () => {
  it('deletes every id from storage and the list, and forgets what the reader did to them', async () => {
    const store = useMessageStore()
    const stored = await storedMessages('c', 3)
    store.setMessages('c', stored)
    for (const item of stored) setReasoningOpen(item.id, true)
    expect(await store.removeMessages('c', [stored[0].id, stored[2].id])).toEqual({ success: true })
    expect(store.getMessages('c').map((item) => item.id)).toEqual([stored[1].id])
    expect(stored.map((item) => readerState(item.id)?.reasoningOpen)).toEqual([undefined, true, undefined])
    expect((await messageDatabase.getChatMessages('c')).map((record) => record.id)).toEqual([stored[1].id])
  })

  it('stops at the first failure and drops from the list only the ids already deleted', async () => {
    const store = useMessageStore()
    const stored = await storedMessages('c', 3)
    store.setMessages('c', stored)
    const deleteRecord = messageDatabase.deleteMessage.bind(messageDatabase)
    vi.spyOn(messageDatabase, 'deleteMessage').mockImplementation(async (id) => {
      if (id === stored[1].id) throw new Error('disk full')
      return deleteRecord(id)
    })
    const result = await store.removeMessages('c', stored.map((item) => item.id))
    expect(result).toEqual({ success: false, error: 'disk full' })
    expect(store.getMessages('c').map((item) => item.id)).toEqual([stored[1].id, stored[2].id])
    expect((await messageDatabase.getChatMessages('c')).map((record) => record.id)).toEqual([stored[1].id, stored[2].id])
    expect(consoleLines.error).toContain('[MessageStore] removeMessages 失败: disk full')
  })
})

describe('editMessage', () => {
  it('stores the content and its short text, and merges both into the list', async () => {
    const store = useMessageStore()
    const [stored] = await storedMessages('c', 1)
    store.setMessages('c', [stored])
    const content = 'x'.repeat(60)
    expect(await store.editMessage('c', stored.id, content)).toEqual({ success: true })
    const expected = { content, short: `${'x'.repeat(50)}...` }
    expect(store.getMessages('c')[0]).toMatchObject(expected)
    expect(await messageDatabase.getMessage(stored.id)).toMatchObject(expected)
  })

  it('leaves the list as it was when storing fails', async () => {
    const store = useMessageStore()
    const [stored] = await storedMessages('c', 1)
    store.setMessages('c', [stored])
    vi.spyOn(messageDatabase, 'updateMessage').mockRejectedValue(new Error(''))
    expect(await store.editMessage('c', stored.id, 'new')).toEqual({ success: false, error: '更新消息失败' })
    expect(store.getMessages('c')).toEqual([stored])
    expect(consoleLines.error).toContain('[MessageStore] editMessage 失败: 更新消息失败')
  })
})
