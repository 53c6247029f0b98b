import { mount, type VueWrapper } from '@vue/test-utils'
import { NMessageProvider } from 'naive-ui'
import { defineComponent, h } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { TestPageBridge } from '@/bridge/testing'
import { ChatDataService } from '@/services/chatDataService'
import { MessageDataService } from '@/services/messageDataService'
import type { Chat } from '@/services/records'
import { resetDatabases } from '@/services/testDatabases'
import { quietConsole, type ConsoleLines } from '@/tests/quietConsole'
import { useChatExport } from './useChatExport'

let bridge: TestPageBridge
let consoleLines: ConsoleLines
let wrapper: VueWrapper | undefined
let written: Array<{ path: string; text: string }>
let dialogOptions: unknown[]

let clock = Date.UTC(2025, 5, 30, 23, 0, 0)

beforeEach(async () => {
  consoleLines = quietConsole()
  // Each write is a later millisecond, so messages read back in the order they were written.
  vi.spyOn(Date, 'now').mockImplementation(() => (clock += 10))
  await resetDatabases()
  bridge = new TestPageBridge().install()
  written = []
  dialogOptions = []
  bridge.answers.set('plugin:dialog|save', (args) => (dialogOptions.push((args as { options: unknown }).options), '/home/user/chat.md'))
  bridge.answers.set('plugin:fs|write_text_file', (args, options) => {
    written.push({ path: decodeURIComponent(options?.headers?.path ?? ''), text: new TextDecoder().decode(args as Uint8Array) })
  })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
  vi.restoreAllMocks()
  delete window.paldrixBridge
})

/** The export as the conversation list runs it: inside the page's message-toast provider. */
function chatExport(): (chat: Chat) => Promise<void> {
  let exportChat: ((chat: Chat) => Promise<void>) | undefined
  const Row = defineComponent({
    setup() {
      exportChat = useChatExport().exportChatMarkdown
      return () => h('div')
    },
  })
  wrapper = mount(defineComponent({ render: () => h(NMessageProvider, () => h(Row)) }), { attachTo: document.body })
  return exportChat!
}

async function storedChat(title: string): Promise<Chat> {
  const created = await ChatDataService.getInstance().createChat(title, 10)
  if (!created.success) throw new Error(created.error)
  return created.chat
}

const toastsShown = () => document.body.textContent ?? ''
const image = { type: 'image' as const, imageId: 1, alt: '', mimeType: 'image/png' }

describe('exportChatMarkdown', () => {
  it('writes a conversation read from storage to the chosen path and says so', async () => {
    const chat = await storedChat('')
    const messages = MessageDataService.getInstance()
    await messages.createMessage(chat.id, ['两张图', image, image], 'user')
    const answer = await messages.createMessage(chat.id, '看到了', 'assistant')
    if (answer.success) await messages.updateMessage(answer.message.id, { thinkContent: '思考中的文字' })

    await chatExport()(chat)
    expect(dialogOptions).toEqual([{ defaultPath: '对话.md', filters: [{ name: 'Markdown files', extensions: ['md'] }] }])
    expect(written).toEqual([
      {
        path: '/home/user/chat.md',
        text:
          `# 新的对话\n\n**创建时间:** ${new Date(chat.time).toLocaleString()}\n**消息数量:** 2\n\n---\n\n` +
          '## 用户\n\n两张图[图片][图片]\n\n---\n\n## 助手\n\n看到了\n\n',
      },
    ])
    expect(consoleLines.log).toContain('对话导出成功: /home/user/chat.md')
    await vi.waitFor(() => expect(toastsShown()).toContain('对话导出成功'))
  })

  it('offers the title, made safe for a file name', async () => {
    const chat = await storedChat('计划: A/B 测试?')
    await chatExport()(chat)
    expect(dialogOptions).toMatchObject([{ defaultPath: '计划_ A_B 测试_.md' }])
  })

  it('writes nothing and says nothing when the dialog is cancelled', async () => {
    bridge.answers.set('plugin:dialog|save', () => null)
    const chat = await storedChat('取消')
    await chatExport()(chat)
    expect(written).toEqual([])
    expect(bridge.sent.map((sent) => sent.command)).toEqual(['plugin:dialog|save'])
    expect(consoleLines.log.filter((line) => line.includes('导出'))).toEqual([])
    expect(toastsShown()).toBe('')
  })

  it('says the export failed when the write fails', async () => {
    bridge.answers.set('plugin:fs|write_text_file', () => Promise.reject('Permission denied'))
    const chat = await storedChat('只读')
    await chatExport()(chat)
    expect(consoleLines.error).toContain('[ChatExport] 导出对话失败: Permission denied')
    await vi.waitFor(() => expect(toastsShown()).toContain('导出对话失败'))
  })
})
