import { describe, expect, it } from 'vitest'
import {
  allDataMarkdown,
  chatHistoryMarkdown,
  chatMarkdown,
  exportedMessageText,
  fileNameDate,
  fileNameFromTitle,
  modelConfigMarkdown,
  type ExportedChat,
  type ProviderRow,
} from './markdownExport'

const image = { type: 'image', imageId: 3, alt: '截图', mimeType: 'image/png' }
// 07:00 on 1 July 2025 in Shanghai, still 30 June in UTC.
const MORNING_IN_SHANGHAI = Date.UTC(2025, 5, 30, 23, 0, 0)
const shanghaiTime = (time: number) =>
  new Intl.DateTimeFormat('zh-CN', { timeZone: 'Asia/Shanghai', dateStyle: 'short', timeStyle: 'medium' }).format(time)
const EXPORT_TIME = '2025/7/1 07:00:00'

const weeklyReport: ExportedChat = {
  short: '周报/草稿',
  time: MORNING_IN_SHANGHAI,
  messages: [
    { role: 'user', content: ['看看这两张图', image, image] },
    // Think text, model, usage and status are not exported.
    { role: 'assistant', content: '第一行\n\n第二行', thinkContent: '想一想', model: 'deepseek-chat', status: 'completed' } as never,
    { role: 'user', content: image },
    { role: 'assistant', content: '', status: 'error', errorMsg: 'AI响应失败' } as never,
  ],
}
const untitledEmpty: ExportedChat = { short: '', time: MORNING_IN_SHANGHAI, messages: [] }

const providers: ProviderRow[] = [
  { displayName: 'DeepSeek', baseUrl: 'https://api.deepseek.com', hasApiKey: true },
  { displayName: 'My Local', baseUrl: '', hasApiKey: false },
]

describe('message text', () => {
  it.each([
    ['a text', '你好\n世界', '你好\n世界'],
    ['a text and two images', ['文字', image, image], '文字[图片][图片]'],
    ['an image alone', image, '[图片]'],
    ['a list of images', [image], '[图片]'],
  ])('writes %s unchanged, each image as "[图片]"', (_, content, text) => {
    expect(exportedMessageText(content)).toBe(text)
  })
})

describe('one conversation', () => {
  it('writes the title, creation time, count and every message under its role, "---" only between messages', () => {
    expect(chatMarkdown(weeklyReport, shanghaiTime)).toBe(
      '# 周报/草稿\n' +
        '\n' +
        '**创建时间:** 2025/7/1 07:00:00\n' +
        '**消息数量:** 4\n' +
        '\n' +
        '---\n' +
        '\n' +
        '## 用户\n\n看看这两张图[图片][图片]\n\n---\n\n' +
        '## 助手\n\n第一行\n\n第二行\n\n---\n\n' +
        '## 用户\n\n[图片]\n\n---\n\n' +
        '## 助手\n\n\n\n',
    )
  })

  it('writes an untitled conversation without messages as its first seven lines', () => {
    expect(chatMarkdown(untitledEmpty, shanghaiTime)).toBe('# 新的对话\n\n**创建时间:** 2025/7/1 07:00:00\n**消息数量:** 0\n\n---\n\n')
  })

  it('writes the creation time as the runtime default local date-and-time text', () => {
    expect(chatMarkdown(untitledEmpty)).toContain(`**创建时间:** ${new Date(MORNING_IN_SHANGHAI).toLocaleString()}\n`)
  })
})

describe('model configuration', () => {
  it('lists every provider with its base URL and only whether a key is set', () => {
    expect(modelConfigMarkdown(providers, EXPORT_TIME)).toBe(
      '# 模型配置导出\n\n' +
        '**导出时间:** 2025/7/1 07:00:00\n**版本:** 1.0.0\n**类型:** 模型配置\n\n' +
        '---\n\n' +
        '## 模型提供商配置\n\n' +
        '### 1. DeepSeek\n\n- **名称:** DeepSeek\n- **Base URL:** https://api.deepseek.com\n- **API Key:** 已设置\n\n' +
        '### 2. My Local\n\n- **名称:** My Local\n- **Base URL:** 未设置\n- **API Key:** 未设置\n\n',
    )
  })

  it('says so when there is no provider', () => {
    expect(modelConfigMarkdown([], EXPORT_TIME)).toBe(
      '# 模型配置导出\n\n**导出时间:** 2025/7/1 07:00:00\n**版本:** 1.0.0\n**类型:** 模型配置\n\n---\n\n暂无配置的模型提供商\n',
    )
  })
})

const historyOfTwo: ExportedChat[] = [{ ...weeklyReport, messages: weeklyReport.messages.slice(0, 2) }, untitledEmpty]

describe('conversation history', () => {
  it('numbers the conversations, puts "---" only between them and leaves out the content heading of an empty one', () => {
    expect(chatHistoryMarkdown(historyOfTwo, EXPORT_TIME, shanghaiTime)).toBe(
      '# 会话历史记录导出\n\n' +
        '**导出时间:** 2025/7/1 07:00:00\n**版本:** 1.0.0\n**类型:** 会话历史记录\n**会话数量:** 2\n\n' +
        '---\n\n' +
        '## 会话 1: 周报/草稿\n\n**创建时间:** 2025/7/1 07:00:00\n**消息数量:** 2\n\n' +
        '### 对话内容\n\n' +
        '#### 用户\n\n看看这两张图[图片][图片]\n\n' +
        '#### 助手\n\n第一行\n\n第二行\n\n' +
        '---\n\n' +
        '## 会话 2: 新的对话\n\n**创建时间:** 2025/7/1 07:00:00\n**消息数量:** 0\n\n',
    )
  })

  it('ends with "暂无会话记录" when there is no conversation', () => {
    expect(chatHistoryMarkdown([], EXPORT_TIME, shanghaiTime)).toBe(
      '# 会话历史记录导出\n\n**导出时间:** 2025/7/1 07:00:00\n**版本:** 1.0.0\n**类型:** 会话历史记录\n**会话数量:** 0\n\n---\n\n暂无会话记录\n',
    )
  })
})

describe('all data', () => {
  it('holds the providers under level-2 headings, then the conversation blocks', () => {
    expect(allDataMarkdown(providers.slice(0, 1), historyOfTwo.slice(1), EXPORT_TIME, shanghaiTime)).toBe(
      '# 完整数据导出\n\n' +
        '**导出时间:** 2025/7/1 07:00:00\n**版本:** 1.0.0\n**类型:** 完整数据\n\n' +
        '---\n\n' +
        '# 模型配置\n\n' +
        '## 1. DeepSeek\n\n- **名称:** DeepSeek\n- **Base URL:** https://api.deepseek.com\n- **API Key:** 已设置\n\n' +
        '---\n\n' +
        '# 会话历史记录\n\n**会话数量:** 1\n\n' +
        '## 会话 1: 新的对话\n\n**创建时间:** 2025/7/1 07:00:00\n**消息数量:** 0\n\n',
    )
  })

  it('says so for no provider and no conversation', () => {
    expect(allDataMarkdown([], [], EXPORT_TIME, shanghaiTime)).toBe(
      '# 完整数据导出\n\n**导出时间:** 2025/7/1 07:00:00\n**版本:** 1.0.0\n**类型:** 完整数据\n\n---\n\n' +
        '# 模型配置\n\n暂无配置的模型提供商\n\n---\n\n# 会话历史记录\n\n**会话数量:** 0\n\n暂无会话记录\n',
    )
  })
})

describe('file names', () => {
  it('carry the UTC date: 07:00 in Shanghai is still the day before', () => {
    expect(fileNameDate(new Date(MORNING_IN_SHANGHAI))).toBe('2025-06-30')
  })

  it.each([
    ['周报/草稿', '周报_草稿.md'],
    ['a\\b:c*d?e"f<g>h|i', 'a_b_c_d_e_f_g_h_i.md'],
    ['响铃\u0007与\n换行', '响铃_与_换行.md'],
    ['  结尾的点和空格. . ', '结尾的点和空格.md'],
    ['', '对话.md'],
    ['...', '对话.md'],
  ])('make %j into %j', (title, name) => {
    expect(fileNameFromTitle(title, '.md', '对话')).toBe(name)
  })

  it('cut a long title at a whole character to fit 255 bytes', () => {
    const name = fileNameFromTitle('长'.repeat(200), '.md', '对话')
    expect(new TextEncoder().encode(name).length).toBeLessThanOrEqual(255)
    expect(name).toBe(`${'长'.repeat(84)}.md`)
  })
})
