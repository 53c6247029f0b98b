import type { Chat, MemoryRow } from '@/services/records'
import type { ChatConfig } from '@/stores/chat'

/** The per-conversation dialog's form. Number fields hold the text as typed; an empty text clears the value. */
export interface ChatConfigForm {
  systemPrompt: string
  historyMsgCount: string
  temperature: string
  maxTokens: string
  topP: string
  frequencyPenalty: string
  memoryTable: MemoryRow[]
}

export type NumberField = 'historyMsgCount' | 'temperature' | 'maxTokens' | 'topP' | 'frequencyPenalty'

interface NumberRule {
  min: number
  max?: number
  integer?: boolean
  /** Says what the field accepts. */
  message: string
}

/**
 * What the providers accept for each value. A value outside these makes every later request of the conversation
 * fail at the provider, so the dialog refuses it.
 */
export const NUMBER_FIELD_RULES: Record<NumberField, NumberRule> = {
  historyMsgCount: { min: 0, integer: true, message: '历史消息数量必须是大于或等于 0 的整数' },
  temperature: { min: 0, max: 2, message: '温度必须在 0 到 2 之间' },
  maxTokens: { min: 1, integer: true, message: '最大Token数必须是大于 0 的整数' },
  topP: { min: 0, max: 1, message: 'Top P 必须在 0 到 1 之间' },
  frequencyPenalty: { min: -2, max: 2, message: '频率惩罚必须在 -2 到 2 之间' },
}

const NUMBER_FIELDS = Object.keys(NUMBER_FIELD_RULES) as NumberField[]

function numberText(value: number | null | undefined): string {
  return value === null || value === undefined ? '' : String(value)
}

/** The form as the dialog opens it for a conversation: its own values, a copy of its memory rows. */
export function formFromChat(chat: Chat): ChatConfigForm {
  return {
    systemPrompt: chat.systemPrompt ?? '',
    historyMsgCount: numberText(chat.historyMsgCount),
    temperature: numberText(chat.temperature),
    maxTokens: numberText(chat.maxTokens),
    topP: numberText(chat.topP),
    frequencyPenalty: numberText(chat.frequencyPenalty),
    memoryTable: (chat.memoryTable ?? []).map((row) => ({ ...row })),
  }
}

/** The typed number, null for an empty field, NaN for a text that is no finite number. */
function parseNumber(text: string | number): number | null {
  const trimmed = String(text).trim()
  if (trimmed === '') return null
  const value = Number(trimmed)
  return Number.isFinite(value) ? value : Number.NaN
}

/** The message of every number field whose value the providers would refuse; empty when all are acceptable. */
export function validateChatConfigForm(form: ChatConfigForm): Partial<Record<NumberField, string>> {
  const errors: Partial<Record<NumberField, string>> = {}
  for (const field of NUMBER_FIELDS) {
    const value = parseNumber(form[field])
    if (value === null) continue
    const rule = NUMBER_FIELD_RULES[field]
    const fits = !Number.isNaN(value) && value >= rule.min && (rule.max === undefined || value <= rule.max)
    if (!fits || (rule.integer && !Number.isInteger(value))) errors[field] = rule.message
  }
  return errors
}

/**
 * The changes a save hands over: the prompt as typed, each number or null (cleared), and the memory rows whose
 * keyword and content both hold more than white space, texts as typed. Only for a form that validated.
 */
export function changesFromForm(form: ChatConfigForm): ChatConfig {
  const numberOf = (field: NumberField) => parseNumber(form[field])
  return {
    systemPrompt: form.systemPrompt,
    historyMsgCount: numberOf('historyMsgCount'),
    temperature: numberOf('temperature'),
    maxTokens: numberOf('maxTokens'),
    topP: numberOf('topP'),
    frequencyPenalty: numberOf('frequencyPenalty'),
    memoryTable: form.memoryTable
      .filter((row) => row.keyword.trim() !== '' && row.content.trim() !== '')
      .map((row) => ({ keyword: row.keyword, content: row.content })),
  }
}
