import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { chatDatabase } from './chatDatabase'
import { messageDatabase } from './messageDatabase'
import { MessageStatus, type MessageRecord } from './records'
import { captureConsole, resetDatabases } from './testDatabases'
import { messageTokenCount, UsageStatisticsService } from './usageStatisticsService'

const service = UsageStatisticsService.getInstance()

function message(id: string, chatId: string, timestamp: number, usage?: MessageRecord['usage']): MessageRecord {
  return { id, chatId, content: 'text', short: 'text', role: 'assistant', status: MessageStatus.COMPLETED, timestamp, usage }
}

async function figures() {
  const [messages, tokens, span, conversations] = await Promise.all([
    service.countMessages(),
    service.sumTokens(),
    service.timeSpan(),
    service.countConversations(),
  ])
  return { messages, tokens, span, conversations }
}

beforeEach(resetDatabases)
afterEach(() => vi.restoreAllMocks())

describe('the tokens one message reports', () => {
  it.each([
    ['the total when set', { totalTokens: 40, promptTokens: 10, completionTokens: 5 }, 40],
    ['prompt plus completion when the total is 0', { totalTokens: 0, promptTokens: 10, completionTokens: 5 }, 15],
    ['nothing when the completion is 0 and no total', { promptTokens: 10, completionTokens: 0 } as MessageRecord['usage'], 0],
    ['nothing without usage', undefined, 0],
    ['nothing for counts that are no numbers', { totalTokens: 'many', promptTokens: null } as unknown as MessageRecord['usage'], 0],
  ])('counts %s', (_case, usage, expected) => {
    expect(messageTokenCount(usage)).toBe(expected)
  })
})

describe('UsageStatisticsService', () => {
  it('gives four zeros for empty databases', async () => {
    expect(await figures()).toEqual({ messages: 0, tokens: 0, span: 0, conversations: 0 })
  })

  it('counts every message, sums the reported tokens and spans the oldest to the newest message', async () => {
    await chatDatabase.createNewChat('first', 10)
    await chatDatabase.createNewChat('second', 10)
    await messageDatabase.messages.bulkPut([
      message('a', 'one', 5_000, { totalTokens: 1_000, promptTokens: 600, completionTokens: 400 }),
      message('b', 'two', 1_000, { totalTokens: 0, promptTokens: 10, completionTokens: 5 }),
      message('c', 'one', 95_000),
      message('d', 'three', 50_000, { promptTokens: 7, completionTokens: 0, totalTokens: 0 }),
    ])
    expect(await figures()).toEqual({ messages: 4, tokens: 1_015, span: 94_000, conversations: 2 })
  })

  it('gives 0 for a single message', async () => {
    await messageDatabase.messages.put(message('a', 'one', 5_000))
    expect(await service.timeSpan()).toBe(0)
  })

  it('logs a failed figure and gives 0 for it alone', async () => {
    const errors = captureConsole('error')
    await messageDatabase.messages.put(message('a', 'one', 5_000, { totalTokens: 3, promptTokens: 0, completionTokens: 0 }))
    vi.spyOn(messageDatabase.messages, 'toArray').mockRejectedValue(new Error('disk gone'))
    expect(await figures()).toEqual({ messages: 1, tokens: 0, span: 0, conversations: 0 })
    expect(errors).toEqual(['[UsageStatisticsService] 获取Token总数失败: Error: disk gone'])
  })
})
