import { beforeEach, describe, expect, it, vi } from 'vitest'
import { quietConsole } from '@/tests/quietConsole'
import { ConversationService } from './conversationService'
import { MessageDataService } from './messageDataService'
import { messageDatabase } from './messageDatabase'
import { MessageStatus, type Message, type MessageContent } from './records'
import { resetDatabases } from './testDatabases'
import { getVisionSupport } from './visionCapability'

const service = ConversationService.getInstance()

beforeEach(async () => {
  quietConsole()
  await resetDatabases()
})

function message(content: MessageContent, status: MessageStatus | undefined, role: 'user' | 'assistant' = 'user'): Message {
  return { id: String(content), content, short: '', role, status: status as MessageStatus, timestamp: 1 }
}

const contents = (list: Array<{ content: unknown }>) => list.map((entry) => entry.content)

describe('the history of a request', () => {
  const history = [
    message('A', MessageStatus.COMPLETED),
    message('B', MessageStatus.ERROR, 'assistant'),
    message('C', MessageStatus.COMPLETED),
    message('D', MessageStatus.COMPLETED, 'assistant'),
  ]

  it.each([
    ['limit 2 leaves failed answers out before counting', history, 2, ['C', 'D', 'E']],
    ['limit 0 sends every finished message', history, 0, ['A', 'C', 'D', 'E']],
    ['a limit below 0 counts as 0', history, -3, ['A', 'C', 'D', 'E']],
    [
      'answers in flight stay out; a message without a status stays in',
      [message('W', MessageStatus.WAITING), message('T', MessageStatus.THINKING), message('G', MessageStatus.GENERATING), message('N', undefined)],
      10,
      ['N', 'E'],
    ],
    ['an empty answer uses up its place and is then left out', [message('A', MessageStatus.COMPLETED), message('', MessageStatus.COMPLETED, 'assistant')], 1, ['E']],
  ])('%s', async (_case, stored, limit, expected) => {
    const built = await service.buildAIMessages(stored, 'gpt-4o', undefined, limit, 'E')
    expect(contents(built)).toEqual(expected)
  })

  it('starts with the system text, gives answers the assistant role, and adds no empty new message', async () => {
    const built = await service.buildAIMessages([message('A', MessageStatus.COMPLETED), message('B', MessageStatus.COMPLETED, 'assistant')], 'gpt-4o', 'Be brief.', 10, '')
    expect(built).toEqual([
      { role: 'system', content: 'Be brief.' },
      { role: 'user', content: 'A' },
      { role: 'assistant', content: 'B' },
    ])
  })

  it('reads the stored messages, with 10 as the limit when none is given', async () => {
    const messages = MessageDataService.getInstance()
    for (let index = 0; index < 12; index += 1) await messages.createMessage('c', `m${index}`, 'user')
    const built = await service.buildConversationContext({ chatId: 'c', modelName: 'gpt-4o', currentUserMessage: 'new' })
    expect(built.success && contents(built.messages)).toEqual(['m2', 'm3', 'm4', 'm5', 'm6', 'm7', 'm8', 'm9', 'm10', 'm11', 'new'])
  })

  it('fails with its own text when the history cannot be read', async () => {
    vi.spyOn(messageDatabase, 'getChatMessages').mockRejectedValueOnce(new Error('broken'))
    expect(await service.buildConversationContext({ chatId: 'c', modelName: 'gpt-4o' })).toEqual({ success: false, error: '获取消息历史失败' })
  })
})

describe('getVisionSupport', () => {
  it.each([
    ['gpt-4o', 'supported'],
    ['qwen-vl-max', 'supported'],
    ['gpt-4', 'unsupported'],
    ['deepseek-r1', 'unsupported'],
    ['GPT-4o', 'unknown'],
    ['gpt-4o-2024-08-06', 'unknown'],
  ])('answers %s: %s', (model, expected) => {
    expect(getVisionSupport(model)).toBe(expected)
  })
})
