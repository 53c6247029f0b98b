import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { NMessageProvider } from 'naive-ui'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, nextTick, ref } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Chat } from '@/services/records'
import { chatDatabase } from '@/services/chatDatabase'
import { ChatDataService } from '@/services/chatDataService'
import { resetDatabases } from '@/services/testDatabases'
import { useChatStore, type ChatConfig } from '@/stores/chat'
import { quietConsole, type ConsoleLines } from '@/tests/quietConsole'
import EditConfigModal from './EditConfigModal.vue'

let wrapper: VueWrapper | undefined
let consoleLines: ConsoleLines
let entry: Chat
let shows: boolean[]
let confirmed: ChatConfig[]

beforeEach(async () => {
  consoleLines = quietConsole()
  await resetDatabases()
  setActivePinia(createPinia())
  const created = await ChatDataService.getInstance().createChat('', 10)
  if (!created.success) throw new Error(created.error)
  entry = created.chat
  useChatStore().setChatList([created.chat])
  shows = []
  confirmed = []
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

/** Opens the dialog as the conversation list does, inside the page's message-toast provider. */
async function openDialog(): Promise<void> {
  const show = ref(true)
  const Host = defineComponent({
    render: () =>
      h(NMessageProvider, () =>
        h(EditConfigModal, {
          show: show.value,
          chatItem: entry,
          'onUpdate:show': (value: boolean) => (shows.push(value), (show.value = value)),
          onConfirm: (_: Chat, changes: ChatConfig) => confirmed.push(changes),
        }),
      ),
  })
  wrapper = mount(Host, { attachTo: document.body })
  await flushPromises()
}

const field = (id: string) => document.getElementById(id) as HTMLInputElement | HTMLTextAreaElement

async function type(id: string, text: string): Promise<void> {
  const element = field(id)
  element.value = text
  element.dispatchEvent(new Event('input'))
  await nextTick()
}

function buttonNamed(text: string): HTMLButtonElement {
  const button = [...document.body.querySelectorAll('button')].find((candidate) => candidate.textContent?.trim() === text)
  if (!button) throw new Error(`no button "${text}"`)
  return button
}

async function press(text: string): Promise<void> {
  buttonNamed(text).click()
  await flushPromises()
}

async function openTab(label: string): Promise<void> {
  const trigger = [...document.body.querySelectorAll('[role="tab"]')].find((tab) => tab.textContent?.trim() === label) as HTMLElement
  trigger.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }))
  await flushPromises()
}

const storedChat = async () => {
  const loaded = await ChatDataService.getInstance().loadAllChats()
  if (!loaded.success) throw new Error(loaded.error)
  return loaded.chats[0]
}

describe('EditConfigModal', () => {
  it('opens on the basic tab with the conversation values: its history limit and empty sampling fields', async () => {
    await openDialog()
    expect(document.body.textContent).toContain('编辑会话配置')
    expect(document.body.querySelector('.title-box')?.textContent).toBe('新的对话')
    expect(field('system-prompt').value).toBe('')
    expect(field('history-msg-count').value).toBe('10')
    await openTab('高级设置')
    expect(['temperature', 'max-tokens', 'top-p', 'frequency-penalty'].map((id) => field(id).value)).toEqual(['', '', '', ''])
  })

  it.each([
    { id: 'temperature', text: '5', message: '温度必须在 0 到 2 之间' },
    { id: 'max-tokens', text: '-100', message: '最大Token数必须是大于 0 的整数' },
  ])('refuses $id $text with a clear message, stores nothing and stays open', async ({ id, text, message }) => {
    await openDialog()
    await type('system-prompt', 'Be brief.')
    await openTab('高级设置')
    await type(id, text)
    await openTab('基础设置')
    await press('保存')

    // The dialog shows the tab with the refused value, and the value itself.
    expect(document.body.textContent).toContain(message)
    expect(field(id).value).toBe(text)
    expect(shows).toEqual([])
    expect(confirmed).toEqual([])
    expect(await storedChat()).toMatchObject({ systemPrompt: undefined, temperature: undefined, maxTokens: undefined })

    await type(id, '1')
    expect(document.body.textContent).not.toContain(message)
  })

  it('stores the values, drops incomplete memory rows, then closes', async () => {
    await openDialog()
    await type('system-prompt', '用中文回答')
    await type('history-msg-count', '')
    await openTab('高级设置')
    await type('temperature', '0.3')
    await openTab('记忆表格')
    expect(document.body.textContent).toContain('暂无记忆条目，点击上方"添加"按钮创建')
    await press('添加')
    await press('添加')
    const rows = document.body.querySelectorAll('[data-testid="memory-row"]')
    const [keyword, content] = [rows[0].querySelector('input')!, rows[0].querySelector('textarea')!]
    keyword.value = '茶'
    keyword.dispatchEvent(new Event('input'))
    content.value = '用户喜欢绿茶'
    content.dispatchEvent(new Event('input'))
    await nextTick()
    await press('保存')

    const changes = {
      systemPrompt: '用中文回答',
      historyMsgCount: null,
      temperature: 0.3,
      maxTokens: null,
      topP: null,
      frequencyPenalty: null,
      memoryTable: [{ keyword: '茶', content: '用户喜欢绿茶' }],
    }
    await vi.waitFor(() => expect(shows).toEqual([false]))
    expect(confirmed).toEqual([changes])
    expect(await storedChat()).toMatchObject({ ...changes, historyMsgCount: null })
    expect(useChatStore().chatList[0]).toMatchObject(changes)
  })

  it('says a failed save failed, keeps what was typed and leaves the conversation as it was', async () => {
    vi.spyOn(chatDatabase, 'updateChat').mockRejectedValue(new Error('quota exceeded'))
    await openDialog()
    await type('system-prompt', '新的提示')
    await press('保存')

    await vi.waitFor(() => expect(document.body.textContent).toContain('保存会话配置失败: quota exceeded'))
    expect(shows).toEqual([])
    expect(field('system-prompt').value).toBe('新的提示')
    expect(useChatStore().chatList[0].systemPrompt).toBeUndefined()
    expect(consoleLines.error).toContain('[ChatStore] 更新会话配置失败: quota exceeded')
  })

  it('discards the form on "取消"', async () => {
    await openDialog()
    await type('system-prompt', '不要保存')
    await press('取消')
    expect(shows).toEqual([false])
    expect(confirmed).toEqual([])
    expect(useChatStore().chatList[0].systemPrompt).toBeUndefined()
  })
})
