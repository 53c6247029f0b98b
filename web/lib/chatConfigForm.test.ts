import { describe, expect, it } from 'vitest'
import type { Chat } from '@/services/records'
import { changesFromForm, formFromChat, validateChatConfigForm, type ChatConfigForm } from './chatConfigForm'

const chat: Chat = {
  id: 'c1',
  short: '',
  time: 0,
  lastMsgPreview: '',
  messageCount: 0,
  pinned: false,
  historyMsgCount: 10,
  memoryTable: [{ keyword: 'kettle', content: 'a red one' }],
}

const form = (fields: Partial<ChatConfigForm>): ChatConfigForm => ({ ...formFromChat(chat), ...fields })

describe('the per-conversation form', () => {
  it('opens with the conversation own values, empty fields for the ones it lacks, and a copy of its rows', () => {
    const opened = formFromChat(chat)
    expect(opened).toEqual({
      systemPrompt: '',
      historyMsgCount: '10',
      temperature: '',
      maxTokens: '',
      topP: '',
      frequencyPenalty: '',
      memoryTable: [{ keyword: 'kettle', content: 'a red one' }],
    })
    opened.memoryTable[0].keyword = 'changed'
    expect(chat.memoryTable?.[0].keyword).toBe('kettle')
  })

  it.each([
    ['historyMsgCount', '0', undefined],
    ['historyMsgCount', '-1', '历史消息数量必须是大于或等于 0 的整数'],
    ['historyMsgCount', '2.5', '历史消息数量必须是大于或等于 0 的整数'],
    ['temperature', '0', undefined],
    ['temperature', '2', undefined],
    ['temperature', '5', '温度必须在 0 到 2 之间'],
    ['temperature', '-0.1', '温度必须在 0 到 2 之间'],
    ['maxTokens', '4096', undefined],
    ['maxTokens', '-100', '最大Token数必须是大于 0 的整数'],
    ['maxTokens', '0', '最大Token数必须是大于 0 的整数'],
    ['maxTokens', '10.5', '最大Token数必须是大于 0 的整数'],
    ['maxTokens', '1e400', '最大Token数必须是大于 0 的整数'],
    ['topP', '1', undefined],
    ['topP', '1.01', 'Top P 必须在 0 到 1 之间'],
    ['frequencyPenalty', '-2', undefined],
    ['frequencyPenalty', '2.5', '频率惩罚必须在 -2 到 2 之间'],
    ['frequencyPenalty', 'abc', '频率惩罚必须在 -2 到 2 之间'],
    ['temperature', '  ', undefined],
  ] as const)('%s of %j: %s', (field, text, message) => {
    expect(validateChatConfigForm(form({ [field]: text }))[field]).toBe(message)
  })

  it('hands over the prompt as typed, numbers or null, and only the rows with both texts', () => {
    const changes = changesFromForm(
      form({
        systemPrompt: '  Be brief.  ',
        historyMsgCount: '',
        temperature: '0.7',
        maxTokens: 4096 as unknown as string,
        memoryTable: [
          { keyword: ' tea ', content: ' green ' },
          { keyword: 'only keyword', content: '' },
          { keyword: '   ', content: 'only content' },
        ],
      }),
    )
    expect(changes).toEqual({
      systemPrompt: '  Be brief.  ',
      historyMsgCount: null,
      temperature: 0.7,
      maxTokens: 4096,
      topP: null,
      frequencyPenalty: null,
      memoryTable: [{ keyword: ' tea ', content: ' green ' }],
    })
  })
})
