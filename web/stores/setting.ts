import { defineStore } from 'pinia'
import { useLocalStorage, type Serializer } from '@vueuse/core'

export type ReplyStyle = 'default' | 'concise' | 'detailed'
export type ThemeSetting = 'light' | 'dark' | 'system'
export type MessageScrollBehavior = 'bottom' | 'top'

export const replyStyleLabels: Record<ReplyStyle, string> = {
  default: '默认',
  concise: '简洁',
  detailed: '详细',
}

const REPLY_STYLES = Object.keys(replyStyleLabels) as ReplyStyle[]
const THEMES: readonly ThemeSetting[] = ['light', 'dark', 'system']
const SCROLL_BEHAVIORS: readonly MessageScrollBehavior[] = ['bottom', 'top']

/** Booleans are stored as "true"/"false"; only exactly "true" reads as true. */
const booleanSerializer: Serializer<boolean> = {
  read: (raw) => raw === 'true',
  write: (value) => String(value),
}

const textSerializer: Serializer<string> = {
  read: (raw) => raw,
  write: (value) => value,
}

/**
 * A count kept as decimal text, read by parsing a number from the start of the text. A stored text that gives no
 * number (hand-edited, or written by something else) reads as the default rather than reaching the program as
 * NaN; a negative one reads as 0, as the setter would have stored it.
 */
function countSerializer(fallback: number): Serializer<number> {
  return {
    read: (raw) => {
      const value = Number.parseFloat(raw)
      return Number.isFinite(value) ? Math.max(0, value) : fallback
    },
    write: (value) => String(value),
  }
}

/** One of a fixed set of texts; any other stored text reads as the default. */
function choiceSerializer<Choice extends string>(choices: readonly Choice[], fallback: Choice): Serializer<Choice> {
  return {
    read: (raw) => ((choices as readonly string[]).includes(raw) ? (raw as Choice) : fallback),
    write: (value) => value,
  }
}

function persisted<Value>(name: string, fallback: Value, serializer: Serializer<Value>) {
  return useLocalStorage<Value>(`setting/${name}`, fallback, { serializer })
}

function defaultGlobalShortcut(): string {
  const agent = typeof navigator === 'undefined' ? '' : navigator.userAgent
  return agent.includes('Mac') ? 'Option+Shift+Space' : 'Alt+Shift+Space'
}

/** The user's preferences, each kept under "setting/" + its name and written back at once on every change. */
export const useSettingStore = defineStore('setting', () => {
  const historyMsgCount = persisted('historyMsgCount', 10, countSerializer(10))
  const replyStyle = persisted<ReplyStyle>('replyStyle', 'default', choiceSerializer(REPLY_STYLES, 'default'))
  const enableAiSummary = persisted('enableAiSummary', false, booleanSerializer)
  const enableSeparateSummaryModel = persisted('enableSeparateSummaryModel', false, booleanSerializer)
  const summaryModel = persisted('summaryModel', '', textSerializer)
  const summaryProvider = persisted('summaryProvider', '', textSerializer)
  const enableGlobalShortcut = persisted('enableGlobalShortcut', false, booleanSerializer)
  const globalShortcut = persisted('globalShortcut', defaultGlobalShortcut(), textSerializer)
  const sendMessageWithModifier = persisted('sendMessageWithModifier', false, booleanSerializer)
  const newChatShortcut = persisted('newChatShortcut', 'CommandOrControl+N', textSerializer)
  const showTokenUsage = persisted('showTokenUsage', true, booleanSerializer)
  const theme = persisted<ThemeSetting>('theme', 'system', choiceSerializer(THEMES, 'system'))
  const messageScrollBehavior = persisted<MessageScrollBehavior>(
    'messageScrollBehavior',
    'bottom',
    choiceSerializer(SCROLL_BEHAVIORS, 'bottom'),
  )
  const showEditConfigMenu = persisted('showEditConfigMenu', true, booleanSerializer)

  /** Stores the count, never below 0 (0 means every earlier message). */
  function setHistoryMsgCount(count: number): void {
    historyMsgCount.value = Math.max(0, count)
  }

  function setReplyStyle(style: ReplyStyle): void {
    replyStyle.value = style
  }

  function setEnableAiSummary(enabled: boolean): void {
    enableAiSummary.value = enabled
  }

  function setEnableSeparateSummaryModel(enabled: boolean): void {
    enableSeparateSummaryModel.value = enabled
  }

  function setSummaryModel(model: string, provider: string): void {
    summaryModel.value = model
    summaryProvider.value = provider
  }

  function setEnableGlobalShortcut(enabled: boolean): void {
    enableGlobalShortcut.value = enabled
  }

  function setGlobalShortcut(shortcut: string): void {
    globalShortcut.value = shortcut
  }

  function setSendMessageWithModifier(enabled: boolean): void {
    sendMessageWithModifier.value = enabled
  }

  function setNewChatShortcut(shortcut: string): void {
    newChatShortcut.value = shortcut
  }

  function setShowTokenUsage(enabled: boolean): void {
    showTokenUsage.value = enabled
  }

  function setTheme(value: ThemeSetting): void {
    theme.value = value
  }

  function setMessageScrollBehavior(behavior: MessageScrollBehavior): void {
    messageScrollBehavior.value = behavior
  }

  function setShowEditConfigMenu(enabled: boolean): void {
    showEditConfigMenu.value = enabled
  }

  return {
    historyMsgCount,
    replyStyle,
    enableAiSummary,
    enableSeparateSummaryModel,
    summaryModel,
    summaryProvider,
    enableGlobalShortcut,
    globalShortcut,
    sendMessageWithModifier,
    newChatShortcut,
    showTokenUsage,
    theme,
    messageScrollBehavior,
    showEditConfigMenu,
    setHistoryMsgCount,
    setReplyStyle,
    setEnableAiSummary,
    setEnableSeparateSummaryModel,
    setSummaryModel,
    setEnableGlobalShortcut,
    setGlobalShortcut,
    setSendMessageWithModifier,
    setNewChatShortcut,
    setShowTokenUsage,
    setTheme,
    setMessageScrollBehavior,
    setShowEditConfigMenu,
  }
})
