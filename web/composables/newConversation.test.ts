import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startProviderEmulator, type ProviderEmulator } from '../../tools/provider-emulator/index.mjs'
import { chatDatabase } from '@/services/chatDatabase'
import { titleFromQuestion } from '@/services/summaryDataService'
import { startChatSession, type ChatSession } from '@/tests/chatSession'

let emulator: ProviderEmulator

beforeAll(async () => {
  emulator = await startProviderEmulator()
})
afterAll(() => emulator.close())

const image = { imageId: 1, alt: 'a.png', mimeType: 'image/png' }
const imageRef = { type: 'image' as const, ...image }

describe('titleFromQuestion', () => {
  const fifty = 'x'.repeat(50)
  it.each([
    ['trims and joins runs of white space into one blank', '  Plan a\n\n trip\tto  Oslo ', 'Plan a trip to Oslo'],
    ['cuts at 50 units', `${fifty}yz`, fifty],
    ['leaves no blank at the end of a cut', `${'x'.repeat(49)} yz`, 'x'.repeat(49)],
    ['cuts before an emoji whose halves the limit would split', `${'x'.repeat(49)}😀`, 'x'.repeat(49)],
    ['takes the text of a question with pictures', ['What is this?', imageRef], 'What is this?'],
    ['gives nothing for pictures only', [imageRef, imageRef], ''],
    ['gives nothing for a lone picture', imageRef, ''],
  ])('%s', (_case, content, expected) => {
    expect(titleFromQuestion(content)).toBe(expected)
  })
})

async function firstSend(session: ChatSession, inputValue: string, pendingImages = [] as (typeof image)[]) {
  const sent = await session.sender.validateAndSend({ inputValue, pendingImages })
  expect(sent).toEqual({ success: true })
  const chatId = session.currentChatId()
  await session.settled(chatId)
  return chatId
}

describe('the title of a conversation started from the draft page', () => {
  it('is the first question with automatic titles off, in the list and in storage', async () => {
    const session = await startChatSession(emulator)
    const chatId = await firstSend(session, '  What is\n a comet?  ')
    expect(session.stores.chat.chatList.find((chat) => chat.id === chatId)?.short).toBe('What is a comet?')
    expect(await chatDatabase.getChatById(chatId)).toMatchObject({ short: 'What is a comet?' })
    expect(emulator.requests.filter((request) => request.kind === 'chat')).toHaveLength(1)
  })

  it('stays empty for a question of pictures only', async () => {
    const session = await startChatSession(emulator)
    const chatId = await firstSend(session, ' ', [image])
    expect(await chatDatabase.getChatById(chatId)).toMatchObject({ short: '' })
  })

  it('is left to the model with automatic titles on', async () => {
    const session = await startChatSession(emulator)
    session.stores.setting.enableAiSummary = true
    emulator.script({ pieces: ['An answer.'] })
    emulator.script({ pieces: ['Comets'] })
    const chatId = await firstSend(session, 'What is a comet?')
    await expect.poll(async () => (await chatDatabase.getChatById(chatId))?.short).toBe('Comets')
  })

  it('is not replaced by later questions or by a rename', async () => {
    const session = await startChatSession(emulator)
    const chatId = await firstSend(session, 'First question')
    await session.chat.updateChat(chatId, { short: 'My own title' })
    expect(await session.sender.validateAndSend({ inputValue: 'Second question', pendingImages: [] })).toEqual({ success: true })
    await session.settled(chatId)
    expect(await chatDatabase.getChatById(chatId)).toMatchObject({ short: 'My own title' })
  })
})

describe('a send without a usable model', () => {
  it.each([
    ['no default provider', (session: ChatSession) => session.stores.model.setActiveModel('gpt-4o', '')],
    ['a provider that is gone', (session: ChatSession) => session.stores.model.setActiveModel('gpt-4o', 'gone')],
    ['no default model', (session: ChatSession) => session.stores.model.setActiveModel('', session.providerKey)],
  ])('with %s, creates no conversation and stays on the draft page', async (_case, unset) => {
    const session = await startChatSession(emulator)
    unset(session)
    const sent = await session.sender.validateAndSend({ inputValue: 'Hello?', pendingImages: [image] })
    expect(sent.success).toBe(false)
    expect(sent.error).toMatch(/设置.*模型/)
    expect(session.currentChatId()).toBe('0')
    expect(session.stores.chat.chatList).toHaveLength(0)
    expect(await chatDatabase.getAllChats()).toHaveLength(0)
    expect(emulator.requests).toHaveLength(0)
  })
})
