import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { chatDatabase } from './chatDatabase'
import { MessageDataService } from './messageDataService'
import { messageDatabase } from './messageDatabase'
import { MessageStatus } from './records'
import { captureConsole, resetDatabases } from './testDatabases'

const service = MessageDataService.getInstance()
let chatId: string

beforeEach(async () => {
  await resetDatabases()
  chatId = (await chatDatabase.createNewChat('', 10)).id
})
afterEach(() => vi.restoreAllMocks())

async function create(content: string, options = {}) {
  const result = await service.createMessage(chatId, content, content.startsWith('Q') ? 'user' : 'assistant', options)
  if (!result.success) throw new Error(result.error)
  return result.message
}

async function storedIds() {
  return (await messageDatabase.getChatMessages(chatId)).map((message) => message.id)
}

it('is one instance', () => {
  expect(MessageDataService.getInstance()).toBe(service)
})

describe('createMessage', () => {
  it('stores a completed user message and keeps the conversation figures', async () => {
    const lines = captureConsole('log')
    const message = await create('Q: what is 2+2?')
    expect(message).toEqual({
      id: expect.any(String),
      content: 'Q: what is 2+2?',
      short: 'Q: what is 2+2?',
      role: 'user',
      model: undefined,
      provider: undefined,
      status: 'completed',
      timestamp: expect.any(Number),
      thinkContent: undefined,
      usage: undefined,
      raw: undefined,
    })
    expect(Object.keys(message)).not.toContain('chatId')
    const stored = await messageDatabase.getMessage(message.id)
    expect(stored).toMatchObject({ chatId, short: 'Q: what is 2+2?' })
    expect(stored).not.toHaveProperty('model')
    expect(await chatDatabase.getChatById(chatId)).toMatchObject({ messageCount: 1, lastMsgPreview: 'Q: what is 2+2?' })
    expect(lines).toContain(`[MessageDataService] 消息创建成功: ${message.id}`)
  })

  it('stores an answer placeholder with its model, and hands out the preview of later content', async () => {
    const placeholder = await create('', { status: MessageStatus.WAITING, model: 'llama3:8b', provider: 'ollama' })
    expect(placeholder).toMatchObject({ short: '', status: 'waiting', model: 'llama3:8b', provider: 'ollama' })
    await service.updateMessage(placeholder.id, { content: 'a'.repeat(51), status: MessageStatus.COMPLETED })
    const read = await service.getMessage(placeholder.id)
    expect(read.success && read.message?.short).toBe(`${'a'.repeat(50)}...`)
    expect((await messageDatabase.getMessage(placeholder.id))?.short).toBe('')
  })

  it('reports success when the message is stored but its figures cannot be written', async () => {
    captureConsole('error')
    chatDatabase.close()
    const result = await service.createMessage(chatId, 'Q: stored anyway', 'user')
    expect(result.success).toBe(true)
    expect(await storedIds()).toHaveLength(1)
  })

  it('hands out the time it stored, after the previous message of the same millisecond', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(7000)
    const question = await create('Q')
    const answer = await create('', { status: MessageStatus.WAITING })
    expect([question.timestamp, answer.timestamp]).toEqual([7000, 7001])
    const listed = await service.getChatMessages(chatId)
    expect(listed.success && listed.messages.map((message) => message.id)).toEqual([question.id, answer.id])
  })
})

describe('updateMessage', () => {
  it.each([
    ['an error without text', { status: MessageStatus.ERROR }, 'Unknown error'],
    ['an error with an empty text', { status: MessageStatus.ERROR, errorMsg: '' }, 'Unknown error'],
    ['an error with its text', { status: MessageStatus.ERROR, errorMsg: 'rate limited' }, 'rate limited'],
    ['a text without the error status', { errorMsg: 'ignored' }, undefined],
  ])('%s', async (_name, patch, errorMsg) => {
    const message = await create('', { status: MessageStatus.WAITING })
    await service.updateMessage(message.id, patch)
    expect((await messageDatabase.getMessage(message.id))?.errorMsg).toBe(errorMsg)
  })

  it('takes only the known fields, and hands out errorMsg only for the error status', async () => {
    const message = await create('', { status: MessageStatus.WAITING })
    await service.updateMessage(message.id, { status: MessageStatus.ERROR, errorMsg: 'boom' })
    await service.updateMessage(message.id, { status: MessageStatus.COMPLETED, chatId: 'elsewhere' } as never)
    const stored = await messageDatabase.getMessage(message.id)
    expect(stored).toMatchObject({ chatId, status: 'completed', errorMsg: 'boom' })
    expect(service.toMessageObject(stored!)).not.toHaveProperty('errorMsg')
  })

  it('answers a failure for an unknown id and writes nothing; a patch that changes nothing still succeeds', async () => {
    for (const patch of [{ content: 'x' }, { status: MessageStatus.ERROR }]) {
      expect(await service.updateMessage('missing', patch)).toEqual({ success: false, error: '指定的消息不存在', code: 'not-found' })
    }
    expect(await messageDatabase.getMessage('missing')).toBeUndefined()
    const message = await create('same')
    expect(await service.updateMessage(message.id, { content: 'same' })).toEqual({ success: true })
  })
})

describe('getMessage and deleteMessage', () => {
  it('answers exists false for an unknown id, and deletes an unknown id with success', async () => {
    expect(await service.getMessage('missing')).toEqual({ success: true, exists: false })
    expect(await service.deleteMessage('missing')).toEqual({ success: true })
  })
})

describe('deleteMessageAndAfter', () => {
  it('cuts at the message in the conversation order, keeping an earlier one of the same millisecond', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(9000)
    const first = await create('Q1')
    const answer = await create('A1')
    const second = await create('Q2')
    const secondAnswer = await create('A2')
    const lines = captureConsole('log')
    const result = await service.deleteMessageAndAfter(second.id)
    expect(result).toEqual({ success: true, deletedMessageIds: [second.id, secondAnswer.id] })
    expect(await storedIds()).toEqual([first.id, answer.id])
    expect(await chatDatabase.getChatById(chatId)).toMatchObject({ messageCount: 2, lastMsgPreview: 'A1' })
    expect(lines).toContain(`[MessageDataService] 删除消息及其之后的消息成功: ${second.id}, 删除数量: 2`)
  })

  it('cuts stored ties of one millisecond by their listed order', async () => {
    await messageDatabase.messages.bulkPut(
      ['a', 'b', 'c'].map((id) => ({ id, chatId, content: id, short: id, role: 'user' as const, status: MessageStatus.COMPLETED, timestamp: 1 })),
    )
    expect(await service.deleteMessageAndAfter('b')).toEqual({ success: true, deletedMessageIds: ['b', 'c'] })
    expect(await storedIds()).toEqual(['a'])
  })

  it('from the first message empties the conversation', async () => {
    const first = await create('Q1')
    await create('A1')
    const result = await service.deleteMessageAndAfter(first.id)
    expect(result.success && result.deletedMessageIds).toHaveLength(2)
    expect(await chatDatabase.getChatById(chatId)).toMatchObject({ messageCount: 0, lastMsgPreview: '' })
  })

  it('refuses an unknown id and deletes nothing', async () => {
    await create('Q1')
    expect(await service.deleteMessageAndAfter('missing')).toEqual({ success: false, error: '指定的消息不存在' })
    expect(await storedIds()).toHaveLength(1)
  })

  it('deletes all of the cut or none of it', async () => {
    const first = await create('Q1')
    await create('A1')
    captureConsole('error')
    vi.spyOn(messageDatabase.messages, 'bulkDelete').mockRejectedValueOnce(new Error('disk full'))
    expect(await service.deleteMessageAndAfter(first.id)).toEqual({ success: false, error: 'disk full' })
    expect(await storedIds()).toHaveLength(2)
  })

  it('answers the reading error of the conversation text when its messages cannot be listed', async () => {
    const first = await create('Q1')
    vi.spyOn(messageDatabase, 'getChatMessages').mockRejectedValueOnce(new Error('gone'))
    captureConsole('error')
    expect(await service.deleteMessageAndAfter(first.id)).toEqual({ success: false, error: '获取聊天消息失败' })
  })
})

describe('failures', () => {
  it.each([
    ['createMessage', 'addMessage', () => service.createMessage(chatId, 'x', 'user'), '[MessageDataService] 创建消息失败:', '创建消息失败'],
    ['updateMessage', 'updateMessage', () => service.updateMessage('m', { content: 'x' }), '[MessageDataService] 更新消息失败:', '更新消息失败'],
    ['getChatMessages', 'getChatMessages', () => service.getChatMessages(chatId), '[MessageDataService] 获取聊天消息失败:', '获取聊天消息失败'],
    ['getMessage', 'getMessage', () => service.getMessage('m'), '[MessageDataService] 获取消息失败:', '获取消息失败'],
    ['deleteMessage', 'deleteMessage', () => service.deleteMessage('m'), '[MessageDataService] 删除消息失败:', '删除消息失败'],
    ['deleteMessageAndAfter', 'deleteMessages', () => service.deleteMessageAndAfter('m'), '[MessageDataService] 删除消息及其之后的消息失败:', '删除消息及其之后的消息失败'],
  ] as const)('%s logs and answers its default text for a cause without one', async (_name, method, call, logText, defaultText) => {
    await messageDatabase.messages.put({ id: 'm', chatId, content: 'x', short: 'x', role: 'user', status: MessageStatus.COMPLETED, timestamp: 1 })
    vi.spyOn(messageDatabase, method).mockRejectedValue(new Error())
    const errors = captureConsole('error')
    expect(await call()).toEqual({ success: false, error: defaultText })
    expect(errors[0]).toMatch(new RegExp(`^${logText.replace(/[[\]]/g, '\\$&')}`))
  })

  it('answers the cause text of a real database failure', async () => {
    captureConsole('error')
    messageDatabase.close()
    const result = await service.getChatMessages(chatId)
    expect(result.success).toBe(false)
    expect(result.error).toMatch(/closed/i)
  })
})
