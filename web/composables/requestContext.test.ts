import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startProviderEmulator, type ProviderEmulator } from '../../tools/provider-emulator/index.mjs'
import type { Chat, MemoryRow, MessageContent } from '@/services/records'
import type { ReplyStyle } from '@/stores/setting'
import { startChatSession, type ChatSession } from '@/tests/chatSession'
import { useRequestSteps } from './useRequestSteps'

let emulator: ProviderEmulator

beforeAll(async () => {
  emulator = await startProviderEmulator()
})
afterAll(() => emulator.close())

const chatBodies = () => emulator.requests.filter((request) => request.kind === 'chat').map((request) => request.body)

/** A session whose conversation "c" is listed with the given fields of its own. */
async function sessionWith(fields: Partial<Chat>): Promise<ChatSession> {
  const session = await startChatSession(emulator)
  session.stores.chat.setChatList([{ id: 'c', short: '', time: 1, lastMsgPreview: '', messageCount: 0, pinned: false, ...fields }])
  return session
}

/** Sends a first message into a new conversation that has the given settings of its own; answers the request body. */
async function sentWith(fields: Partial<Chat>): Promise<Record<string, unknown>> {
  const session = await startChatSession(emulator)
  const created = await session.chat.createChat('')
  if (!created.success) throw new Error(created.error)
  session.stores.chat.addChatToList({ ...created.chat, ...fields })
  await session.router.push(`/chat/${created.chat.id}`)
  await session.sender.validateAndSend({ inputValue: 'Hi', pendingImages: [] })
  await session.settled(created.chat.id)
  return chatBodies()[0]
}

const rows: MemoryRow[] = [
  { keyword: 'alpha', content: 'A' },
  { keyword: '   ', content: 'never' },
  { keyword: 'Beta', content: 'B' },
  { keyword: 'gamma', content: ' ' },
]

describe('the system text', () => {
  it.each<[string, ReplyStyle, Partial<Chat>, MessageContent | undefined, string | undefined]>([
    ['a reply style alone', 'concise', {}, 'hi', '请用简洁明了的方式回答，避免冗长的解释。'],
    ['the detailed style before the prompt', 'detailed', { systemPrompt: 'P' }, 'hi', '请提供详细、全面的回答，包含相关的背景信息和具体示例。\n\nP'],
    ['the prompt and the matching rows in table order, ignoring case', 'default', { systemPrompt: 'P', memoryTable: rows }, 'BETA, then alphabet gamma', 'P\n\n# 相关信息\nA\n\nB'],
    ['the rows that the text items of a list mention', 'default', { memoryTable: rows }, ['about', { type: 'image', imageId: 1, alt: 'alpha.png', mimeType: 'image/png' }, 'beta'], '# 相关信息\nB'],
    ['no rows for a lone picture', 'default', { memoryTable: rows }, { type: 'image', imageId: 1, alt: 'alpha', mimeType: 'image/png' }, undefined],
    ['no rows for a resend, whatever it mentions', 'default', { systemPrompt: 'P', memoryTable: rows }, undefined, 'P'],
    ['nothing at all', 'default', {}, 'alpha', undefined],
  ])('holds %s', async (_case, style, fields, content, expected) => {
    const session = await sessionWith(fields)
    session.stores.setting.setReplyStyle(style)
    expect(session.use(useRequestSteps).buildSystemPrompt('c', content)).toBe(expected)
  })

  it('goes out first in the request, with the rows that the new message mentions', async () => {
    const body = await sentWith({ systemPrompt: 'P', memoryTable: [{ keyword: 'hi', content: 'Greet back.' }] })
    expect(body.messages).toEqual([
      { role: 'system', content: 'P\n\n# 相关信息\nGreet back.' },
      { role: 'user', content: 'Hi' },
    ])
  })
})

describe('the history limit', () => {
  it.each<[string, Partial<Chat>, number]>([
    ["the conversation's own limit", { historyMsgCount: 3 }, 3],
    ['the setting when the conversation has none', {}, 6],
    ['the setting when the conversation cleared its own', { historyMsgCount: null }, 6],
    ["the conversation's own 0, whatever the setting", { historyMsgCount: 0 }, 0],
  ])('is %s', async (_case, fields, expected) => {
    const session = await sessionWith(fields)
    session.stores.setting.setHistoryMsgCount(6)
    expect(session.use(useRequestSteps).historyLimit('c')).toBe(expected)
  })
})

describe('the sampling values of a request', () => {
  it.each<[string, Partial<Chat>, Record<string, unknown>, string[]]>([
    ['0.7 when the conversation sets nothing', {}, { temperature: 0.7 }, ['max_tokens', 'top_p', 'frequency_penalty']],
    ['a temperature of 0 as 0', { temperature: 0 }, { temperature: 0 }, []],
    ['0.7 for a cleared temperature', { temperature: null }, { temperature: 0.7 }, []],
    ['zeros as not set', { maxTokens: 0, topP: 0, frequencyPenalty: 0 }, {}, ['max_tokens', 'top_p', 'frequency_penalty']],
    ["the conversation's own values", { maxTokens: 256, topP: 0.9, frequencyPenalty: 0.5 }, { max_tokens: 256, top_p: 0.9, frequency_penalty: 0.5 }, []],
  ])('are %s', async (_case, fields, sent, absent) => {
    const body = await sentWith(fields)
    expect(body).toMatchObject(sent)
    for (const field of absent) expect(body).not.toHaveProperty(field)
  })
})
