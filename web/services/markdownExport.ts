/**
 * The text of the Markdown exports: one conversation, the model configuration, the conversation history and all
 * data. Pure functions of what they are given; every line ends with a line feed alone. Dates arrive already written
 * (or through the given formatter), so the layouts do not depend on the clock or the time zone.
 */

/** What an export writes of a message: nothing but who wrote it and its content. */
export interface ExportedMessage {
  role: string
  content: unknown
}

export interface ExportedChat {
  short?: string | null
  time: number
  messages: ExportedMessage[]
}

/** One provider of the model configuration; the key itself never reaches an export. */
export interface ProviderRow {
  displayName: string
  baseUrl: string
  hasApiKey: boolean
}

export type DateTimeFormatter = (time: number) => string

const UNTITLED_CHAT = '新的对话'
const IMAGE = '[图片]'
const NOT_SET = '未设置'
const EXPORT_FORMAT_VERSION = '1.0.0'

/** The web view's default local date-and-time text. */
export const formatLocalDateTime: DateTimeFormatter = (time) => new Date(time).toLocaleString()

/** The date part of the ISO form in UTC, as the exports' file names carry it. */
export function fileNameDate(now: Date): string {
  return now.toISOString().slice(0, 10)
}

/** The message's content as text: texts unchanged, every image as "[图片]", with nothing between the parts. */
export function exportedMessageText(content: unknown): string {
  if (typeof content === 'string') return content
  if (Array.isArray(content)) return content.map((part) => (typeof part === 'string' ? part : IMAGE)).join('')
  return IMAGE
}

export function roleLabel(role: string): string {
  return role === 'user' ? '用户' : '助手'
}

function chatTitle(chat: ExportedChat): string {
  return chat.short || UNTITLED_CHAT
}

/** Joins lines so that each one, the last included, ends with a line feed. */
function lines(...parts: Array<string | string[]>): string {
  return parts.flat().map((line) => `${line}\n`).join('')
}

/** The file of one conversation: its title, creation time and count, then every message under its role. */
export function chatMarkdown(chat: ExportedChat, formatDateTime: DateTimeFormatter = formatLocalDateTime): string {
  const messages = chat.messages.flatMap((message, index) => [
    `## ${roleLabel(message.role)}`,
    '',
    exportedMessageText(message.content),
    '',
    ...(index < chat.messages.length - 1 ? ['---', ''] : []),
  ])
  return lines(
    `# ${chatTitle(chat)}`,
    '',
    `**创建时间:** ${formatDateTime(chat.time)}`,
    `**消息数量:** ${chat.messages.length}`,
    '',
    '---',
    '',
    messages,
  )
}

function exportHeader(title: string, kind: string, exportTime: string, extra: string[] = []): string[] {
  return [`# ${title}`, '', `**导出时间:** ${exportTime}`, `**版本:** ${EXPORT_FORMAT_VERSION}`, `**类型:** ${kind}`, ...extra, '', '---', '']
}

function providerDetails(row: ProviderRow): string[] {
  return [
    `- **名称:** ${row.displayName}`,
    `- **Base URL:** ${row.baseUrl || NOT_SET}`,
    `- **API Key:** ${row.hasApiKey ? '已设置' : NOT_SET}`,
    '',
  ]
}

function providerSections(rows: ProviderRow[], headingLevel: string): string[] {
  return rows.flatMap((row, index) => [`${headingLevel} ${index + 1}. ${row.displayName}`, '', ...providerDetails(row)])
}

/** The conversation blocks of the history exports, with "---" between two blocks. */
function chatBlocks(chats: ExportedChat[], formatDateTime: DateTimeFormatter): string[] {
  if (chats.length === 0) return ['暂无会话记录']
  return chats.flatMap((chat, index) => [
    ...(index > 0 ? ['---', ''] : []),
    `## 会话 ${index + 1}: ${chatTitle(chat)}`,
    '',
    `**创建时间:** ${formatDateTime(chat.time)}`,
    `**消息数量:** ${chat.messages.length}`,
    '',
    ...(chat.messages.length > 0 ? ['### 对话内容', ''] : []),
    ...chat.messages.flatMap((message) => [`#### ${roleLabel(message.role)}`, '', exportedMessageText(message.content), '']),
  ])
}

export function modelConfigMarkdown(rows: ProviderRow[], exportTime: string): string {
  return lines(
    exportHeader('模型配置导出', '模型配置', exportTime),
    rows.length === 0 ? ['暂无配置的模型提供商'] : ['## 模型提供商配置', '', ...providerSections(rows, '###')],
  )
}

export function chatHistoryMarkdown(
  chats: ExportedChat[],
  exportTime: string,
  formatDateTime: DateTimeFormatter = formatLocalDateTime,
): string {
  return lines(exportHeader('会话历史记录导出', '会话历史记录', exportTime, [`**会话数量:** ${chats.length}`]), chatBlocks(chats, formatDateTime))
}

export function allDataMarkdown(
  rows: ProviderRow[],
  chats: ExportedChat[],
  exportTime: string,
  formatDateTime: DateTimeFormatter = formatLocalDateTime,
): string {
  return lines(
    exportHeader('完整数据导出', '完整数据', exportTime),
    '# 模型配置',
    '',
    rows.length === 0 ? ['暂无配置的模型提供商', ''] : providerSections(rows, '##'),
    '---',
    '',
    '# 会话历史记录',
    '',
    `**会话数量:** ${chats.length}`,
    '',
    chatBlocks(chats, formatDateTime),
  )
}

// Characters that no common file system takes in a name (Windows' set, which includes the separators of all),
// and control characters.
const FORBIDDEN_IN_FILE_NAMES = /[<>:"/\\|?*\u0000-\u001f\u007f]/g
const MAX_FILE_NAME_BYTES = 255

/**
 * A file name made from a title and an extension: forbidden characters become "_", trailing dots and spaces (which
 * Windows drops) go, and the name is cut at a whole character so that it fits a file system's 255 bytes.
 */
export function fileNameFromTitle(title: string, extension: string, fallback: string): string {
  const cleaned = title.replace(FORBIDDEN_IN_FILE_NAMES, '_').replace(/[. ]+$/, '').trim()
  const stem = cleaned || fallback
  const encoder = new TextEncoder()
  let budget = MAX_FILE_NAME_BYTES - encoder.encode(extension).length
  let cut = ''
  for (const character of stem) {
    budget -= encoder.encode(character).length
    if (budget < 0) break
    cut += character
  }
  return cut + extension
}
