// The exports name their files by the date in UTC; in this zone 07:00 local time is still the day before there.
process.env.TZ = 'Asia/Shanghai'

import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { toast } from 'vue-sonner'
import { ChatDataService } from '@/services/chatDataService'
import { MessageDataService } from '@/services/messageDataService'
import { resetDatabases } from '@/services/testDatabases'
import { useModelStore } from '@/stores/model'
import { installKeyStorageBridge } from '@/tests/keyStorageBridge'
import { quietConsole, type ConsoleLines } from '@/tests/quietConsole'
import { createTestApp, type TestApp } from '@/tests/testApp'
import type { TestPageBridge } from '@/bridge/testing'
import DataExportComponent from './DataExportComponent.vue'

const MORNING_IN_SHANGHAI = new Date('2025-07-01T07:00:00+08:00')
const SECRET = 'sk-deepseek-0123456789abcdef'

let bridge: TestPageBridge
let app: TestApp
let wrapper: VueWrapper
let consoleLines: ConsoleLines
let toasts: string[]
let written: Array<{ path: string; text: string }>
let dialogOptions: unknown[]
let answerDialog: () => Promise<string | null>

beforeEach(async () => {
  consoleLines = quietConsole()
  localStorage.clear()
  await resetDatabases()
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(MORNING_IN_SHANGHAI)
  toasts = []
  vi.spyOn(toast, 'success').mockImplementation((text) => (toasts.push(`success: ${String(text)}`), 0))
  vi.spyOn(toast, 'error').mockImplementation((text) => (toasts.push(`error: ${String(text)}`), 0))

  bridge = installKeyStorageBridge()
  written = []
  dialogOptions = []
  answerDialog = async () => '/home/user/exports/chosen.md'
  bridge.answers.set('plugin:dialog|save', (args) => (dialogOptions.push((args as { options: unknown }).options), answerDialog()))
  bridge.answers.set('plugin:fs|write_text_file', (args, options) => {
    const path = decodeURIComponent(options?.headers?.path ?? '')
    written.push({ path, text: new TextDecoder('utf-8', { fatal: true }).decode(args as Uint8Array) })
  })

  app = await createTestApp('/')
  const models = useModelStore()
  await models.initialize()
  models.updateProvider('deepseek', { apiKey: SECRET, isActive: true })
  await flushPromises()
  wrapper = mount(DataExportComponent, { global: { plugins: [app.pinia, app.router] } })
})

afterEach(() => {
  wrapper.unmount()
  vi.useRealTimers()
  vi.restoreAllMocks()
  delete window.paldrixBridge
})

/** Waits until no export runs any more; the databases answer on later turns of the event loop. */
async function exportsFinished(): Promise<void> {
  await vi.waitFor(() => expect(wrapper.findAll('.export-item button').map((item) => item.text())).toEqual(['导出', '导出', '导出']))
}

function button(kind: 'modelConfig' | 'chatHistory' | 'allData') {
  return wrapper.find(`[data-export="${kind}"] button`)
}

async function storeConversation(title: string, messages: Array<['user' | 'assistant', unknown]>): Promise<number> {
  const created = await ChatDataService.getInstance().createChat(title, 10)
  if (!created.success) throw new Error(created.error)
  for (const [role, content] of messages) {
    vi.setSystemTime(Date.now() + 1000)
    await MessageDataService.getInstance().createMessage(created.chat.id, content as string, role)
  }
  return created.chat.time
}

describe('the data tab', () => {
  it('shows its three exports and the note', () => {
    expect(wrapper.find('.section-title').text()).toBe('数据导出')
    expect(wrapper.findAll('.export-item').map((item) => item.find('.export-label').text())).toEqual(['模型配置', '会话历史记录', '完整数据'])
    expect(wrapper.findAll('.export-item button').map((item) => item.text())).toEqual(['导出', '导出', '导出'])
    expect(wrapper.find('[role="alert"]').text()).toContain('注意')
  })

  it('writes the model configuration to the chosen path with no key in it, and says so', async () => {
    await button('modelConfig').trigger('click')
    await exportsFinished()

    expect(dialogOptions).toEqual([{ defaultPath: '模型配置_2025-06-30.md', filters: [{ name: 'Markdown files', extensions: ['md'] }] }])
    expect(written).toHaveLength(1)
    expect(written[0].path).toBe('/home/user/exports/chosen.md')
    const text = written[0].text
    expect(text).not.toContain(SECRET)
    expect(text).not.toContain('sk-')
    expect(text.startsWith(`# 模型配置导出\n\n**导出时间:** ${MORNING_IN_SHANGHAI.toLocaleString()}\n`)).toBe(true)
    expect(text).toContain('### 1. DeepSeek\n\n- **名称:** DeepSeek\n- **Base URL:** https://api.deepseek.com/v1\n- **API Key:** 已设置\n\n')
    expect(text).toContain('- **名称:** OpenAI\n- **Base URL:** https://api.openai.com/v1\n- **API Key:** 未设置\n')
    expect(toasts).toEqual(['success: 模型配置导出成功'])
    expect(button('modelConfig').text()).toBe('导出')
  })

  it('writes every conversation, newest first, read from storage', async () => {
    const olderTime = await storeConversation('第一次', [['user', '你好'], ['assistant', '你好！']])
    vi.setSystemTime(Date.now() + 60_000)
    const newerTime = await storeConversation('', [])
    vi.setSystemTime(MORNING_IN_SHANGHAI)

    await button('chatHistory').trigger('click')
    await exportsFinished()
    expect(dialogOptions).toMatchObject([{ defaultPath: '会话历史记录_2025-06-30.md' }])
    expect(written.map((file) => file.text)).toEqual([
      `# 会话历史记录导出\n\n**导出时间:** ${MORNING_IN_SHANGHAI.toLocaleString()}\n**版本:** 1.0.0\n**类型:** 会话历史记录\n**会话数量:** 2\n\n---\n\n` +
        `## 会话 1: 新的对话\n\n**创建时间:** ${new Date(newerTime).toLocaleString()}\n**消息数量:** 0\n\n` +
        '---\n\n' +
        `## 会话 2: 第一次\n\n**创建时间:** ${new Date(olderTime).toLocaleString()}\n**消息数量:** 2\n\n` +
        '### 对话内容\n\n#### 用户\n\n你好\n\n#### 助手\n\n你好！\n\n',
    ])
    expect(toasts).toEqual(['success: 会话历史记录导出成功'])

    await button('allData').trigger('click')
    await exportsFinished()
    expect(dialogOptions).toMatchObject([{}, { defaultPath: '完整数据导出_2025-06-30.md' }])
    const allData = written[1].text
    expect(allData).toContain('# 模型配置\n\n## 1. DeepSeek\n\n')
    expect(allData).toContain('# 会话历史记录\n\n**会话数量:** 2\n\n## 会话 1: 新的对话\n')
    expect(allData).not.toContain(SECRET)
    expect(toasts).toEqual(['success: 会话历史记录导出成功', 'success: 完整数据导出成功'])
  })

  it('writes nothing and says nothing when the dialog is cancelled', async () => {
    answerDialog = async () => null
    for (const kind of ['modelConfig', 'chatHistory', 'allData'] as const) await button(kind).trigger('click')
    await exportsFinished()
    expect(dialogOptions).toHaveLength(3)
    expect(written).toEqual([])
    expect(toasts).toEqual([])
    expect(wrapper.findAll('.export-item button').map((item) => item.text())).toEqual(['导出', '导出', '导出'])
  })

  it('reads "导出中..." and ignores a second click while its export runs', async () => {
    let choose: (path: string | null) => void = () => {}
    answerDialog = () => new Promise((resolve) => (choose = resolve))
    await button('modelConfig').trigger('click')
    await flushPromises()
    expect(button('modelConfig').text()).toBe('导出中...')
    expect(button('modelConfig').attributes('disabled')).toBeDefined()
    // The other exports are not held up by it.
    expect(button('chatHistory').attributes('disabled')).toBeUndefined()

    await button('modelConfig').trigger('click')
    choose('/tmp/once.md')
    await exportsFinished()
    expect(dialogOptions).toHaveLength(1)
    expect(written.map((file) => file.path)).toEqual(['/tmp/once.md'])
    expect(button('modelConfig').text()).toBe('导出')
  })

  it.each([
    { kind: 'modelConfig', failing: 'write', toast: '导出模型配置失败', log: '导出模型配置失败: disk full' },
    { kind: 'chatHistory', failing: 'dialog', toast: '导出会话历史记录失败', log: '导出会话历史记录失败: dialog refused' },
    { kind: 'chatHistory', failing: 'storage', toast: '导出会话历史记录失败', log: '导出会话历史记录失败: Error: 获取聊天列表失败' },
    { kind: 'allData', failing: 'write', toast: '导出所有数据失败', log: undefined },
  ] as const)('says the $kind export failed when the $failing fails, and is usable again', async ({ kind, failing, toast, log }) => {
    if (failing === 'write') {
      bridge.answers.set('plugin:fs|write_text_file', () => Promise.reject('disk full'))
    } else if (failing === 'dialog') {
      answerDialog = () => Promise.reject('dialog refused')
    } else {
      vi.spyOn(ChatDataService.getInstance(), 'loadAllChats').mockResolvedValue({ success: false, error: '' })
    }
    await button(kind).trigger('click')
    await exportsFinished()
    expect(toasts).toEqual([`error: ${toast}`])
    const failureLines = consoleLines.error.filter((line) => line.startsWith('导出'))
    expect(failureLines).toEqual(log ? [log] : [])
    expect(button(kind).text()).toBe('导出')
    expect(button(kind).attributes('disabled')).toBeUndefined()
  })
})
