import { beforeEach, describe, expect, it } from 'vitest'
import { quietConsole } from '@/tests/quietConsole'
import { settleInterruptedAnswers } from './interruptedAnswers'
import { MessageDataService } from './messageDataService'
import { MessageStatus } from './records'
import { resetDatabases } from './testDatabases'

const KEY = 'chat/unsavedAnswers'

describe('the note of answers that storage refused', () => {
  beforeEach(async () => {
    quietConsole()
    localStorage.clear()
    await resetDatabases()
  })

  it.each([
    ['text that does not parse', '[not json', null],
    ['an object', '{"id":"x"}', null],
    ['an empty list', '[]', null],
    ['a list with other values beside an id', '["noted-elsewhere", 5, null, ""]', '["noted-elsewhere"]'],
  ])('is cleaned up when it holds %s', async (_case, damaged, cleaned) => {
    const created = await MessageDataService.getInstance().createMessage('chat', '', 'assistant', { status: MessageStatus.WAITING })
    if (!created.success) throw new Error(created.error)
    localStorage.setItem(KEY, damaged)
    const [settled] = await settleInterruptedAnswers('chat', [created.message])
    expect(settled.status).toBe(MessageStatus.ERROR)
    expect(localStorage.getItem(KEY)).toBe(cleaned)
  })
})
