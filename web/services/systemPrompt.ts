import type { MemoryRow, MessageContent } from './records'

/** The instruction that each reply style adds to the system text of every request. */
export const replyStyleInstructions: Readonly<Record<'default' | 'concise' | 'detailed', string>> = {
  default: '',
  concise: '请用简洁明了的方式回答，避免冗长的解释。',
  detailed: '请提供详细、全面的回答，包含相关的背景信息和具体示例。',
}

const MEMORY_HEADING = '# 相关信息'

/** The text that memory keywords are looked for in: a text, or a list's texts joined by spaces. */
function matchText(content: MessageContent): string {
  if (typeof content === 'string') return content
  if (Array.isArray(content)) return content.filter((item): item is string => typeof item === 'string').join(' ')
  return ''
}

/** The contents of the rows whose keyword occurs in the message, in table order, ignoring case. */
export function matchMemoryRows(rows: readonly MemoryRow[], content: MessageContent): string[] {
  const text = matchText(content).toLowerCase()
  return rows
    .filter((row) => row.keyword.trim() !== '' && row.content.trim() !== '')
    .filter((row) => text.includes(row.keyword.toLowerCase()))
    .map((row) => row.content)
}

export interface SystemTextParts {
  styleInstruction: string
  systemPrompt?: string | null
  memoryContents: readonly string[]
}

/** The pieces that are present, separated by empty lines; nothing when none is. */
export function composeSystemText({ styleInstruction, systemPrompt, memoryContents }: SystemTextParts): string | undefined {
  const pieces = [styleInstruction, systemPrompt ?? '']
  if (memoryContents.length > 0) pieces.push(`${MEMORY_HEADING}\n${memoryContents.join('\n\n')}`)
  const present = pieces.filter((piece) => piece !== '')
  return present.length > 0 ? present.join('\n\n') : undefined
}
