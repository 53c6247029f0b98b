import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { chatDatabase } from './chatDatabase'
import { ChatDataService } from './chatDataService'
import { readFirstScreen, readFirstScreenEarly } from './firstScreenChats'
import { resetDatabases } from './testDatabases'

beforeEach(async () => {
  await resetDatabases()
  localStorage.clear()
})

afterEach(() => {
  vi.restoreAllMocks()
})

describe('the first screen read at start-up', () => {
  it('is handed out once: a list shown again later reads what is stored by then', async () => {
    await chatDatabase.chats.put({ id: 'kept', short: 'kept', time: 1, updated: 1, lastMsgPreview: '', messageCount: 0 })
    const reads = vi.spyOn(ChatDataService.prototype, 'loadRecentChats')
    const ids = async (read: ReturnType<typeof readFirstScreen>) => {
      const result = await read
      return result.success ? result.chats.map((chat) => chat.id) : result.error
    }
    const early = readFirstScreenEarly()
    expect(await ids(early)).toEqual(['kept'])
    await chatDatabase.chats.put({ id: 'later', short: 'later', time: 2, updated: 2, lastMsgPreview: '', messageCount: 0 })
    expect(readFirstScreen()).toBe(early)
    expect(await ids(readFirstScreen())).toEqual(['later', 'kept'])
    expect(reads).toHaveBeenCalledTimes(2)
  })
})
