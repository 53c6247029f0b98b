import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { defineComponent, h, nextTick, ref, type Ref } from 'vue'
import { flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { SHOWN_TEXT_LIMIT } from '@/services/contentPreview'
import { ImageDataService } from '@/services/imageDataService'
import { MessageStatus, type ImageRef, type Message, type MessageContent } from '@/services/records'
import { resetDatabases } from '@/services/testDatabases'
import { useSettingStore } from '@/stores/setting'
import { quietConsole, type ConsoleLines } from '@/tests/quietConsole'
import { mountWithProviders, toastTexts } from '@/tests/withProviders'
import MsgItem from './MsgItem.vue'

let pinia: Pinia
let consoleLines: ConsoleLines
const mounted: Array<{ unmount(): void }> = []

beforeEach(async () => {
  consoleLines = quietConsole()
  localStorage.clear()
  await resetDatabases()
  pinia = createPinia()
  setActivePinia(pinia)
})

afterEach(() => {
  // Settings are shared through local storage, so a view left mounted would react to the next test.
  for (const wrapper of mounted.splice(0)) wrapper.unmount()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

function message(fields: Partial<Message>): Message {
  return { id: 'm1', content: '', short: '', role: 'assistant', status: MessageStatus.COMPLETED, timestamp: 1, ...fields }
}

/** Mounts one message item whose message the test changes through the returned ref; edits are collected. */
function mountItem(initial: Message) {
  const item: Ref<Message> = ref(initial)
  const events: Array<[string, ...unknown[]]> = []
  const Host = defineComponent({
    setup: () => () =>
      h(MsgItem, {
        item: item.value,
        onRetry: (m: Message) => events.push(['retry', m.id]),
        onDelete: (m: Message) => events.push(['delete', m.id]),
        onEdit: (m: Message, content: MessageContent) => events.push(['edit', m.id, content]),
      }),
  })
  const wrapper = mountWithProviders(Host, [pinia])
  mounted.push(wrapper)
  return { wrapper, item, events }
}

async function storedPicture(name: string): Promise<ImageRef> {
  const imageId = await ImageDataService.getInstance().addImage(new File([new Uint8Array([137, 80, 78, 71])], name, { type: 'image/png' }))
  return { type: 'image', imageId, alt: name, mimeType: 'image/png' }
}

const actionLabels = (root: Element, selector: string) =>
  Array.from(root.querySelectorAll(`${selector} button`), (button) => button.getAttribute('aria-label'))

describe('a user message', () => {
  test('with a text and two pictures: two tiles above the bubble, the text in it, three actions below', async () => {
    const pictures = [await storedPicture('a.png'), await storedPicture('b.png')]
    const { wrapper } = mountItem(message({ role: 'user', content: ['Look at these', ...pictures] }))
    // The pictures themselves are drawn in the browser tests: this test DOM cannot read blobs back from storage.
    const container = wrapper.get('.message-container')
    expect(container.attributes()).toMatchObject({ 'data-message-id': 'm1', 'data-role': 'user' })
    expect(wrapper.findAll('.user-images-grid .image-display-container')).toHaveLength(2)
    expect(wrapper.get('.user-images-container').element.nextElementSibling?.className).toBe('user-bubble')
    expect(wrapper.get('.user-bubble').text()).toBe('Look at these')
    expect(actionLabels(wrapper.element, '.user-actions')).toEqual(['重试', '编辑', '删除'])
  })

  test('keeps the line breaks and spaces of its text, as text', () => {
    const text = 'first line\n  indented <b>second</b>\n\nlast'
    const { wrapper } = mountItem(message({ role: 'user', content: text }))
    const plain = wrapper.get('.user-bubble .plain-text')
    expect(plain.element.textContent).toBe(text)
    expect(plain.find('b').exists()).toBe(false)
  })

  test('a picture that is not stored shows the failure box with its id; the message still shows', async () => {
    const { wrapper } = mountItem(message({ role: 'user', content: ['text', { type: 'image', imageId: 99, alt: '', mimeType: 'image/png' }] }))
    await vi.waitFor(() => expect(wrapper.find('.image-display-error').exists()).toBe(true))
    expect(wrapper.get('.image-display-error').text()).toBe('图片加载失败 (ID: 99)')
    expect(wrapper.get('.user-bubble').text()).toBe('text')
    expect(consoleLines.error).toContain('ImageDisplayComponent: Failed to get blob URL for imageId 99')
  })

  test('the actions emit retry and delete with the message', async () => {
    const { wrapper, events } = mountItem(message({ role: 'user', content: 'hi' }))
    const buttons = wrapper.findAll('.user-actions button')
    await buttons[0].trigger('click')
    await buttons[2].trigger('click')
    expect(events).toEqual([
      ['retry', 'm1'],
      ['delete', 'm1'],
    ])
  })
})

describe('editing a user message', () => {
  async function openEditor(wrapper: ReturnType<typeof mountItem>['wrapper']) {
    await wrapper.findAll('.user-actions button')[1].trigger('click')
    await flushPromises()
    return document.body.querySelector('textarea') as HTMLTextAreaElement
  }

  async function typeAndSave(field: HTMLTextAreaElement, text: string) {
    field.value = text
    field.dispatchEvent(new Event('input'))
    await nextTick()
    const save = Array.from(document.body.querySelectorAll('[data-slot="dialog-footer"] button')).find((button) => button.textContent === '保存')
    ;(save as HTMLButtonElement).click()
    await flushPromises()
  }

  test('starts from the text, and saving keeps the pictures after the new text', async () => {
    const picture = await storedPicture('p.png')
    const { wrapper, events } = mountItem(message({ role: 'user', content: ['old text', picture] }))
    const field = await openEditor(wrapper)
    expect(document.body.querySelector('[data-slot="dialog-title"]')?.textContent).toBe('编辑消息文本')
    expect(field.value).toBe('old text')
    expect(field.placeholder).toBe('请输入消息文本内容...')
    await typeAndSave(field, 'new text')
    expect(events).toEqual([['edit', 'm1', ['new text', picture]]])
    expect(document.body.querySelector('textarea')).toBeNull()
  })

  test('saving a blank text for a message with pictures keeps the pictures alone', async () => {
    const picture = await storedPicture('p.png')
    const { wrapper, events } = mountItem(message({ role: 'user', content: ['old', picture] }))
    await typeAndSave(await openEditor(wrapper), '   ')
    expect(events).toEqual([['edit', 'm1', [picture]]])
  })

  test('closed with its close button and opened again, it starts over from the current text', async () => {
    const { wrapper, item, events } = mountItem(message({ role: 'user', content: 'current' }))
    const field = await openEditor(wrapper)
    field.value = 'half-typed'
    field.dispatchEvent(new Event('input'))
    ;(document.body.querySelector('[data-slot="dialog-content"] > button:last-of-type') as HTMLButtonElement).click()
    await flushPromises()
    item.value = { ...item.value, content: 'changed meanwhile' }
    await nextTick()
    expect((await openEditor(wrapper)).value).toBe('changed meanwhile')
    expect(events).toEqual([])
  })
})

describe('an answer by status', () => {
  const think = 'Let me **think**'
  test.each([
    { status: MessageStatus.WAITING, content: '', thinkContent: undefined, body: 'waiting', footer: false, title: null },
    { status: MessageStatus.THINKING, content: '', thinkContent: think, body: 'none', footer: false, title: '模型正在思考中' },
    { status: MessageStatus.GENERATING, content: 'The answer so far', thinkContent: think, body: 'content', footer: false, title: '思考过程' },
    { status: MessageStatus.COMPLETED, content: 'The answer', thinkContent: think, body: 'content', footer: true, title: '思考过程' },
    { status: MessageStatus.ERROR, content: 'partial', thinkContent: undefined, body: 'alert', footer: true, title: null },
  ])('$status', ({ status, content, thinkContent, body, footer, title }) => {
    const { wrapper } = mountItem(message({ status, content, thinkContent, errorMsg: status === MessageStatus.ERROR ? '连接失败' : undefined }))
    expect(wrapper.find('.waiting-indicator').exists()).toBe(body === 'waiting')
    expect(wrapper.find('[data-slot="alert"]').exists()).toBe(body === 'alert')
    // A failed answer keeps the text that arrived, above its error.
    expect(wrapper.find('.message-content-area').exists()).toBe(body === 'content' || body === 'alert')
    expect(wrapper.find('.assistant-footer').exists()).toBe(footer)
    expect(wrapper.find('.think-title').exists() ? wrapper.get('.think-title').text() : null).toBe(title)
    if (body === 'alert') {
      expect(wrapper.get('[data-slot="alert-title"]').text()).toBe('消息发送失败')
      expect(wrapper.get('[data-slot="alert-description"]').text()).toBe('连接失败')
      expect(wrapper.get('.assistant-bubble').text()).toBe(content)
      expect(wrapper.get('.assistant-bubble').element.compareDocumentPosition(wrapper.get('[data-slot="alert"]').element)).toBe(Node.DOCUMENT_POSITION_FOLLOWING)
    }
    if (footer) expect(actionLabels(wrapper.element, '.assistant-actions')).toEqual(['重新生成', '复制', '删除'])
  })

  test('an error without an error text shows the answer text in the alert', () => {
    const { wrapper } = mountItem(message({ status: MessageStatus.ERROR, content: 'what arrived' }))
    expect(wrapper.get('[data-slot="alert-description"]').text()).toBe('what arrived')
  })

  test('an error text of a megabyte shows as much as a person reads; the message keeps it whole', () => {
    const errorMsg = `upstream said: ${'x'.repeat(1_000_000)}`
    const { wrapper, item } = mountItem(message({ status: MessageStatus.ERROR, errorMsg }))
    const shown = wrapper.get('[data-slot="alert-description"]').text()
    expect(shown).toBe(`${errorMsg.slice(0, SHOWN_TEXT_LIMIT)}...`)
    expect(item.value.errorMsg).toBe(errorMsg)
  })

  test('new blocks fade in only while the answer text streams', async () => {
    const { wrapper, item } = mountItem(message({ status: MessageStatus.GENERATING, content: 'one\n\ntwo' }))
    expect(wrapper.findAll('.message-content-area .markdown-group > .content-chunk-fade-in')).toHaveLength(2)
    item.value = { ...item.value, status: MessageStatus.COMPLETED }
    await nextTick()
    expect(wrapper.findAll('.message-content-area .content-chunk-fade-in')).toHaveLength(0)
  })

  test('an answer left "thinking" by a closed page shows its partial text and no footer', () => {
    const { wrapper } = mountItem(message({ status: MessageStatus.THINKING, content: 'partial answer' }))
    expect(wrapper.get('.message-content-area').text()).toBe('partial answer')
    expect(wrapper.find('.assistant-footer').exists()).toBe(false)
  })
})

describe('the think block through an answer', () => {
  test('opens with the first reasoning, streams it as plain text, titles it only while reasoning, folds at the end', async () => {
    const { wrapper, item } = mountItem(message({ status: MessageStatus.WAITING }))
    expect(wrapper.find('.think-block').exists()).toBe(false)

    item.value = { ...item.value, status: MessageStatus.THINKING, thinkContent: 'Step <b>one</b>' }
    await nextTick()
    expect(wrapper.get('.think-title').text()).toBe('模型正在思考中')
    expect(wrapper.find('.thinking-icon').exists()).toBe(true)
    expect(wrapper.get('.animated-text').text()).toBe('Step <b>one</b>')
    expect(wrapper.get('.animated-text').classes()).toContain('typing')
    expect(consoleLines.log).toContain('[ThinkingBlock] First think content appeared, auto-expanding')

    item.value = { ...item.value, status: MessageStatus.GENERATING, content: 'Answer' }
    await nextTick()
    expect(wrapper.get('.think-title').text()).toBe('思考过程')
    expect(wrapper.find('.thinking-icon').exists()).toBe(false)
    expect(wrapper.find('.toggle-icon').exists()).toBe(true)
    expect((wrapper.get('.think-body').element as HTMLElement).style.display).not.toBe('none')

    item.value = { ...item.value, status: MessageStatus.COMPLETED, thinkContent: 'Step **one**' }
    await nextTick()
    expect((wrapper.get('.think-body').element as HTMLElement).style.display).toBe('none')
    expect(consoleLines.log).toContain('[ThinkingBlock] Message completed, ensuring think content is collapsed')

    await wrapper.get('.think-header').trigger('click')
    expect((wrapper.get('.think-body').element as HTMLElement).style.display).not.toBe('none')
    expect(wrapper.get('.think-content-rendered strong').text()).toBe('one')
  })

  const bodyShown = (wrapper: { get(selector: string): { element: Element } }) => (wrapper.get('.think-body').element as HTMLElement).style.display !== 'none'

  test.each([
    { name: 'opened by the reader stays open', status: MessageStatus.COMPLETED, clicks: 1, later: undefined, shown: true },
    { name: 'opened and folded again stays folded', status: MessageStatus.COMPLETED, clicks: 2, later: undefined, shown: false },
    { name: 'never touched stays folded', status: MessageStatus.COMPLETED, clicks: 0, later: undefined, shown: false },
    { name: 'of a failed answer opened by the reader stays open', status: MessageStatus.ERROR, clicks: 1, later: undefined, shown: true },
    { name: 'opened while the answer streamed is folded by its end, reached while not drawn', status: MessageStatus.GENERATING, clicks: 2, later: MessageStatus.COMPLETED, shown: false },
  ])('a think block $name when its message is drawn again', async ({ status, clicks, later, shown }) => {
    const id = `reader-${status}-${clicks}`
    const first = mountItem(message({ id, status, content: 'Answer', thinkContent: 'Step **one**' }))
    for (let click = 0; click < clicks; click += 1) await first.wrapper.get('.think-header').trigger('click')
    first.wrapper.unmount()
    const again = mountItem({ ...first.item.value, status: later ?? status })
    expect(bodyShown(again.wrapper)).toBe(shown)
    expect(again.wrapper.find('.think-content-rendered').exists()).toBe(shown)
    expect(again.wrapper.find(shown ? '.toggle-icon' : '.think-block').exists()).toBe(true)
  })

  test('a think block drawn again while its answer streams is as the automatic rules left it', async () => {
    const reasoning = mountItem(message({ id: 'live-1', status: MessageStatus.THINKING, thinkContent: 'Step' }))
    expect(reasoning.wrapper.find('.thinking-icon').exists()).toBe(true)
    const answering = mountItem(message({ id: 'live-2', status: MessageStatus.GENERATING, content: 'A', thinkContent: 'Step' }))
    expect(bodyShown(answering.wrapper)).toBe(true)
    expect(answering.wrapper.find('.toggle-icon').exists()).toBe(true)
    answering.item.value = { ...answering.item.value, status: MessageStatus.COMPLETED }
    await nextTick()
    expect(bodyShown(answering.wrapper)).toBe(false)
  })

  test('long live reasoning is drawn in chunks that keep their text nodes as it grows', async () => {
    const line = 'reasoning goes on and on\n'
    const { wrapper, item } = mountItem(message({ status: MessageStatus.THINKING, thinkContent: line.repeat(200) }))
    const firstChunk = wrapper.get('.animated-text').element.firstChild
    item.value = { ...item.value, thinkContent: line.repeat(400) }
    await nextTick()
    const text = wrapper.get('.animated-text').element
    expect(text.firstChild).toBe(firstChunk)
    expect(text.textContent).toBe(line.repeat(400))
  })
})

describe('the pills under an answer', () => {
  test.each([
    { usage: undefined, shown: null },
    { usage: { promptTokens: 10, completionTokens: 20, totalTokens: 30 }, shown: '30T' },
    { usage: { promptTokens: 10, completionTokens: 5, totalTokens: 0 }, shown: '15T' },
    { usage: { promptTokens: 10, completionTokens: 5 }, shown: '15T' },
    { usage: { promptTokens: 10, completionTokens: 0 }, shown: null },
    { usage: {}, shown: null },
  ])('usage $usage', ({ usage, shown }) => {
    const { wrapper } = mountItem(message({ content: 'a', usage: usage as Message['usage'] }))
    const pill = wrapper.find('.token-info')
    expect(pill.exists() ? pill.text() : null).toBe(shown)
  })

  test('the token pill follows the setting; the model pill shows the model when there is one', async () => {
    const { wrapper, item } = mountItem(message({ content: 'a', model: 'gpt-4o', usage: { promptTokens: 1, completionTokens: 2, totalTokens: 3 } }))
    expect(wrapper.get('.model-info .model-text').text()).toBe('gpt-4o')
    useSettingStore().setShowTokenUsage(false)
    await nextTick()
    expect(wrapper.find('.token-info').exists()).toBe(false)
    item.value = { ...item.value, model: undefined }
    await nextTick()
    expect(wrapper.find('.model-info').exists()).toBe(false)
  })
})

describe('copying an answer', () => {
  test('writes its text and says so once written; a failed write says nothing', async () => {
    const writeText = vi.spyOn(navigator.clipboard, 'writeText').mockResolvedValue()
    const picture: ImageRef = { type: 'image', imageId: 1, alt: '', mimeType: 'image/png' }
    const { wrapper } = mountItem(message({ content: ['**Answer**', picture] }))
    const copy = () => wrapper.findAll('.assistant-actions button')[1].trigger('click')
    await copy()
    await flushPromises()
    expect(writeText).toHaveBeenCalledWith('**Answer**\n[图片]')
    expect(toastTexts()).toEqual(['内容已复制到剪贴板'])

    writeText.mockRejectedValue(new Error('denied'))
    await copy()
    await flushPromises()
    expect(toastTexts()).toEqual(['内容已复制到剪贴板'])
  })
})
