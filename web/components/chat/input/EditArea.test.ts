import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import type { VueWrapper } from '@vue/test-utils'
import type { Window as TestWindow } from 'happy-dom'
import { startProviderEmulator, type ProviderEmulator } from '../../../../tools/provider-emulator/index.mjs'
import { NO_USABLE_PROVIDER_ERROR } from '@/composables/providerReadiness'
import { messageDatabase } from '@/services/messageDatabase'
import { ImageDataService } from '@/services/imageDataService'
import { startChatSession, type ChatSession } from '@/tests/chatSession'
import { flush, mountWithProviders, toastTexts } from '@/tests/withProviders'
import { useEditAreaStore } from '@/stores/editArea'
import EditArea from './EditArea.vue'
import Home from '../Home.vue'

/** The databases and the emulator answer slowly on a busy machine. */
const eventually = { timeout: 10_000 }

let emulator: ProviderEmulator
let wrapper: VueWrapper | undefined

beforeAll(async () => {
  emulator = await startProviderEmulator()
})
afterAll(() => emulator.close())
afterEach(async () => {
  wrapper?.unmount()
  wrapper = undefined
  await flush()
  vi.restoreAllMocks()
})

/** Resizes the test window; the page hears it as a resize. */
const resizeWindow = (width: number) => (window as unknown as TestWindow).happyDOM.setViewport({ width })
const png = (name: string) => new File([new Uint8Array([137, 80, 78, 71])], name, { type: 'image/png' })
const chatRequests = () => emulator.requests.filter((request) => request.kind === 'chat')
const lastUserContent = () => chatRequests().at(-1)?.body.messages.at(-1)?.content

async function mountView(view: typeof EditArea | typeof Home, options: { model?: string; path?: string } = {}) {
  const session = await startChatSession(emulator, { model: options.model, path: options.path })
  document.body.innerHTML = ''
  wrapper = mountWithProviders(view, [session.pinia, session.router])
  await flush()
  return session
}

const textarea = () => document.querySelector('.editarea-input-container-border textarea') as HTMLTextAreaElement
const sendButton = () => document.querySelector('.editarea-send-btn') as HTMLElement

async function type(text: string, box = textarea()): Promise<void> {
  box.value = text
  box.dispatchEvent(new Event('input'))
  await flush()
}

async function pressEnter(box = textarea()): Promise<void> {
  box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }))
  await flush()
}

/** Drops files on the input box, as a file manager would. */
async function drop(files: File[], index = 0): Promise<void> {
  const box = document.querySelectorAll('.editarea-input-container-border')[index]
  const event = new Event('drop', { bubbles: true, cancelable: true })
  Object.defineProperty(event, 'dataTransfer', { value: { files } })
  box.dispatchEvent(event)
  await vi.waitFor(() => expect(document.querySelectorAll('[data-testid="pending-image"]').length).toBeGreaterThan(0), eventually)
}

async function sendAndSettle(session: ChatSession, send: () => Promise<void>): Promise<string> {
  await send()
  await vi.waitFor(() => expect(session.currentChatId()).not.toBe('0'), eventually)
  const chatId = session.currentChatId()
  await vi.waitFor(() => expect(session.stores.message.getMessages(chatId)).toHaveLength(2), eventually)
  await session.settled(chatId)
  return chatId
}

describe('EditArea', () => {
  it('sends with Enter from the draft page and then shows an empty box with no drafts left', async () => {
    const session = await mountView(EditArea)
    await type('  What is new?  ')
    const chatId = await sendAndSettle(session, () => pressEnter())
    expect(lastUserContent()).toBe('What is new?')
    const store = useEditAreaStore()
    expect(store.inputValue).toBe('')
    expect([...store.draftInputs.keys()]).toEqual([])
    expect(session.router.currentRoute.value.fullPath).toBe(`/chat/${chatId}`)
  })

  it('counts images as content for the send button, which sends them alone', async () => {
    const session = await mountView(EditArea)
    expect(sendButton().classList).toContain('disabled')
    await type('   ')
    expect(sendButton().classList).toContain('disabled')
    await drop([png('photo.png')])
    expect(sendButton().classList).not.toContain('disabled')
    const chatId = await sendAndSettle(session, async () => sendButton().click())
    const [question] = await messageDatabase.getChatMessages(chatId)
    expect(question.content).toEqual({ type: 'image', imageId: 1, alt: 'photo.png', mimeType: 'image/png' })
    // The image data reaching the provider is checked in Chromium: the unit tests' IndexedDB cannot keep Blobs.
    expect(document.querySelectorAll('[data-testid="pending-image"]')).toHaveLength(0)
  })

  it('takes images still being stored along with the send that was asked for meanwhile', async () => {
    const session = await mountView(EditArea)
    let finishStoring!: () => void
    const storing = new Promise<void>((resolve) => (finishStoring = resolve))
    const addImage = ImageDataService.prototype.addImage
    vi.spyOn(ImageDataService.prototype, 'addImage').mockImplementation(async function (this: ImageDataService, file) {
      await storing
      return addImage.call(this, file)
    })
    await type('look at this')
    const box = document.querySelector('.editarea-input-container-border') as HTMLElement
    const event = new Event('drop', { bubbles: true, cancelable: true })
    Object.defineProperty(event, 'dataTransfer', { value: { files: [png('slow.png')] } })
    box.dispatchEvent(event)
    await pressEnter()
    expect(session.currentChatId()).toBe('0')
    finishStoring()
    const chatId = await sendAndSettle(session, async () => {})
    const [question] = await messageDatabase.getChatMessages(chatId)
    expect(question.content).toEqual(['look at this', { type: 'image', imageId: 1, alt: 'slow.png', mimeType: 'image/png' }])
  })

  it('appends the Markdown attachment to the text', async () => {
    const session = await mountView(EditArea)
    useEditAreaStore().setPendingAttachment({ name: 'notes.md', content: '# Notes\nbody' })
    await flush()
    expect(document.querySelector('[data-testid="pending-attachment"]')?.textContent).toContain('MD')
    await type('abc')
    await sendAndSettle(session, () => pressEnter())
    expect(lastUserContent()).toBe('abc\n[附件内容：# Notes\nbody]')
    expect(useEditAreaStore().pendingAttachment).toBeNull()
  })

  it('keeps the text and the images of a send that fails, and shows why', async () => {
    const session = await mountView(EditArea)
    session.stores.model.setActiveModel('gpt-4o', 'no_such_provider')
    await drop([png('kept.png')])
    await type('will fail')
    await pressEnter()
    await vi.waitFor(() => expect(toastTexts()).toEqual([NO_USABLE_PROVIDER_ERROR]), eventually)
    expect(textarea().value).toBe('will fail')
    expect(document.querySelectorAll('[data-testid="pending-image"]')).toHaveLength(1)
    // The draft stays a draft: no empty conversation is left behind.
    expect(session.currentChatId()).toBe('0')
    expect(session.stores.chat.chatList).toHaveLength(0)
  })

  it('does not send twice when Enter is pressed again while the first send is set up', async () => {
    const session = await mountView(EditArea)
    await type('once')
    textarea().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }))
    textarea().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }))
    await sendAndSettle(session, async () => {})
    expect(session.stores.chat.chatList).toHaveLength(1)
    expect(chatRequests()).toHaveLength(1)
  })

  it.each([
    { model: 'deepseek-chat', tooltip: '当前模型不支持图片功能', opens: false },
    { model: 'emulator-large', tooltip: '请确保模型支持图片', opens: true },
    { model: 'gpt-4o', tooltip: '', opens: true },
  ])('follows the image capability of $model with its image button', async ({ model, tooltip, opens }) => {
    await mountView(EditArea, { model })
    document.querySelector('.image-btn')?.dispatchEvent(new Event('pointerenter'))
    await flush()
    const shown = document.querySelector('[data-slot="tooltip-content"]')?.textContent ?? ''
    if (tooltip) expect(shown).toContain(tooltip)
    else expect(shown).toBe('')
    const click = vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(() => undefined)
    ;(document.querySelector('.image-btn') as HTMLElement).click()
    expect(click).toHaveBeenCalledTimes(opens ? 1 : 0)
    expect(document.querySelector('.image-btn')?.classList.contains('dimmed')).toBe(!opens)
  })

  it('takes dropped images even when the model cannot see them', async () => {
    await mountView(EditArea, { model: 'deepseek-chat' })
    await drop([png('dropped.png')])
    expect(document.querySelectorAll('[data-testid="pending-image"]')).toHaveLength(1)
  })

  it('stores the reply style chosen in its menu', async () => {
    await mountView(EditArea)
    ;(document.querySelector('.reply-style-trigger') as HTMLElement).click()
    await flush()
    const option = [...document.querySelectorAll('.n-dropdown-option')].find((node) => node.textContent?.includes('详细')) as HTMLElement
    option.querySelector('.n-dropdown-option-body')?.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    await flush()
    expect(localStorage.getItem('setting/replyStyle')).toBe('detailed')
  })

  it('keeps a draft per conversation and forgets one cleared before leaving', async () => {
    const session = await mountView(EditArea, { path: '/chat/a' })
    await type('draft of a')
    await session.router.push('/chat/b')
    await flush()
    expect(textarea().value).toBe('')
    await session.router.push('/chat/a')
    await flush()
    expect(textarea().value).toBe('draft of a')
    await type('')
    await session.router.push('/chat/b')
    await session.router.push('/chat/a')
    await flush()
    expect(textarea().value).toBe('')
  })
})

describe('Home', () => {
  afterEach(() => resizeWindow(1024))

  it('fills the box with a preset without sending, replacing what was there', async () => {
    await mountView(Home)
    await type('something else')
    const preset = [...document.querySelectorAll('.home-wide .preset-btn')].find((node) => node.textContent === '帮我计划旅行') as HTMLElement
    preset.click()
    await flush()
    expect([...document.querySelectorAll('textarea')].map((box) => box.value)).toEqual(['帮我计划旅行'])
    expect(chatRequests()).toHaveLength(0)
  })

  it('has the one input area of the layout that fits, and keeps its text and pending images across a resize', async () => {
    await mountView(Home)
    expect(document.querySelectorAll('.edit-area')).toHaveLength(1)
    await type('kept text')
    await drop([png('shared.png')])
    resizeWindow(600)
    await flush()
    expect(document.querySelectorAll('.home-wide')).toHaveLength(0)
    expect(document.querySelectorAll('.edit-area')).toHaveLength(1)
    expect(document.querySelectorAll('.home-narrow [data-testid="pending-image"]')).toHaveLength(1)
    expect(textarea().value).toBe('kept text')
  })

  it('deletes the images never sent when it goes away', async () => {
    await mountView(Home)
    await drop([png('orphan.png')])
    wrapper?.unmount()
    wrapper = undefined
    await vi.waitFor(async () => expect(await ImageDataService.getInstance().findById(1)).toBeNull(), eventually)
  })
})
