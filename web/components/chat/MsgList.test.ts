import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest'
import { nextTick } from 'vue'
import type { VueWrapper } from '@vue/test-utils'
import { startProviderEmulator, type ProviderEmulator } from '../../../tools/provider-emulator/index.mjs'
import { startChatSession, type ChatSession } from '@/tests/chatSession'
import { flush, mountWithProviders, toastTexts } from '@/tests/withProviders'
import MsgList from './MsgList.vue'
import { NO_USABLE_PROVIDER_ERROR } from '@/composables/providerReadiness'

let emulator: ProviderEmulator
let wrapper: VueWrapper | undefined

beforeAll(async () => {
  emulator = await startProviderEmulator()
})
afterAll(() => emulator.close())
// happy-dom lays nothing out; the list draws the messages that fit its height, so it gets a window's.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(800)
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(700)
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

/** A conversation of one exchange on screen, with the message list mounted. */
async function listWithExchange(): Promise<{ session: ChatSession; chatId: string }> {
  const session = await startChatSession(emulator)
  emulator.script({ pieces: ['First answer'] })
  const sent = await session.sender.validateAndSend({ inputValue: 'First question', pendingImages: [] })
  if (!sent.success) throw new Error(sent.error)
  const chatId = session.currentChatId()
  await session.settled(chatId)
  wrapper = mountWithProviders(MsgList, [session.pinia, session.router])
  await flush()
  return { session, chatId }
}

const shownTexts = () => Array.from(document.querySelectorAll('.message-container'), (element) => element.querySelector('.message-content-area')?.textContent?.trim())

async function clickAction(messageIndex: number, label: string): Promise<void> {
  const container = document.querySelectorAll('.message-container')[messageIndex]
  ;(container.querySelector(`button[aria-label="${label}"]`) as HTMLButtonElement).click()
  await flush()
}

/** Opens the edit dialog of a message, types the text and saves. (A closed dialog may linger here while it fades.) */
async function editAndSave(messageIndex: number, text: string): Promise<void> {
  await clickAction(messageIndex, '编辑')
  const field = Array.from(document.querySelectorAll('textarea')).at(-1) as HTMLTextAreaElement
  field.value = text
  field.dispatchEvent(new Event('input'))
  await nextTick()
  const saveButtons = Array.from(document.querySelectorAll('[data-slot="dialog-footer"] button')).filter((button) => button.textContent === '保存')
  ;(saveButtons.at(-1) as HTMLButtonElement).click()
  await flush()
}

describe('MsgList', () => {
  test('draws one item per message of the conversation on screen, and none for the draft', async () => {
    const { session } = await listWithExchange()
    expect(shownTexts()).toEqual(['First question', 'First answer'])
    await session.router.push('/')
    await flush()
    expect(document.querySelectorAll('.message-container')).toHaveLength(0)
  })

  test('installs the scroll hook of the chat store', async () => {
    const { session } = await listWithExchange()
    session.stores.chat.scrollTo('bottom')
    expect(session.consoleLines.warn).not.toContain('未初始化滚动函数 bottom false')
  })

  test('deletes a message and says so', async () => {
    const { session, chatId } = await listWithExchange()
    await clickAction(1, '删除')
    await vi.waitFor(() => expect(toastTexts()).toContain('消息已删除'))
    expect(shownTexts()).toEqual(['First question'])
    expect(session.stores.message.getMessages(chatId)).toHaveLength(1)
  })

  test('stores an edited text and says so; a blank text is refused with its reason', async () => {
    const { session, chatId } = await listWithExchange()
    await editAndSave(0, '   ')
    await vi.waitFor(() => expect(toastTexts()).toContain('消息内容不能为空'))
    await editAndSave(0, 'Edited question')
    await vi.waitFor(() => expect(toastTexts()).toContain('消息已编辑'))
    expect(session.stores.message.getMessages(chatId)[0].content).toBe('Edited question')
    expect(shownTexts()[0]).toBe('Edited question')
  })

  test('regenerates an answer into the list', async () => {
    const { session, chatId } = await listWithExchange()
    emulator.script({ pieces: ['Second ', 'answer'] })
    await clickAction(1, '重新生成')
    await session.settled(chatId)
    await flush()
    expect(shownTexts()).toEqual(['First question', 'Second answer'])
  })

  test('a failed retry logs and shows its reason', async () => {
    const { session } = await listWithExchange()
    session.stores.model.setActiveModel('', '')
    await clickAction(0, '重试')
    await vi.waitFor(() => expect(toastTexts()).toContain(NO_USABLE_PROVIDER_ERROR))
    expect(session.consoleLines.error.some((line) => line.startsWith('MsgList handleRetry error:'))).toBe(true)
  })

  test.each(['重试', '编辑', '删除'])('"%s" while the conversation is busy is refused and changes nothing', async (label) => {
    const { session, chatId } = await listWithExchange()
    session.stores.chat.setChatBusy(chatId, true)
    if (label === '编辑') await editAndSave(0, 'Edited while busy')
    else await clickAction(0, label)
    expect(toastTexts()).toEqual(['该会话正在处理消息，请稍后再试'])
    expect(shownTexts()).toEqual(['First question', 'First answer'])
    expect(session.stores.message.getMessages(chatId).map((message) => message.content)).toEqual(['First question', 'First answer'])
  })
})
