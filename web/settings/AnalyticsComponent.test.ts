import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { messageDatabase } from '@/services/messageDatabase'
import { MessageStatus } from '@/services/records'
import { resetDatabases } from '@/services/testDatabases'
import AnalyticsComponent from './AnalyticsComponent.vue'
import { wholeMinutes } from './composables/useUsageStatistics'

let wrapper: VueWrapper | undefined

beforeEach(resetDatabases)
afterEach(() => wrapper?.unmount())

function stat(name: string): string | undefined {
  return wrapper?.find(`[data-stat="${name}"] .stat-number`).text()
}

describe('usage statistics', () => {
  it.each([
    [0, 0],
    [29_999, 0],
    [30_000, 1],
    [89_000, 1],
    [90_000, 2],
    [3_600_000, 60],
  ])('shows %i ms as %i whole minutes, halves rounded up', (milliseconds, minutes) => {
    expect(wholeMinutes(milliseconds)).toBe(minutes)
  })

  it('shows the loading text, then the four figures with the token sum grouped', async () => {
    await messageDatabase.messages.bulkPut(
      [0, 90_000].map((timestamp, index) => ({
        id: `m${index}`,
        chatId: 'c',
        content: 'x',
        short: 'x',
        role: 'assistant' as const,
        status: MessageStatus.COMPLETED,
        timestamp,
        usage: { promptTokens: 0, completionTokens: 0, totalTokens: 6_000 + index * 345 },
      })),
    )
    wrapper = mount(AnalyticsComponent)
    expect(wrapper.find('.loading-text').text()).toBe('正在加载数据...')
    // The figures are read from IndexedDB; on a busy machine that takes a while.
    await vi.waitFor(() => expect(wrapper?.find('.loading-container').exists()).toBe(false), { timeout: 10_000 })
    expect([stat('messages'), stat('tokens'), stat('minutes'), stat('conversations')]).toEqual(['2', '12,345', '2', '0'])
    expect(wrapper.findAll('.stat-label').map((label) => label.text())).toEqual(['消息总数', 'Token 总数', '使用时长 (分钟)', '会话数量'])
  })
})
