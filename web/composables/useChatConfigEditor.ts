import { computed, ref } from 'vue'
import { useMessage } from 'naive-ui'
import { changesFromForm, formFromChat, validateChatConfigForm, type ChatConfigForm, type NumberField } from '@/lib/chatConfigForm'
import { shownText } from '@/services/contentPreview'
import type { Chat } from '@/services/records'
import { useChatStore, type ChatConfig } from '@/stores/chat'

export type ChatConfigTab = 'basic' | 'advanced' | 'memory'

const TAB_OF_FIELD: Record<NumberField, ChatConfigTab> = {
  historyMsgCount: 'basic',
  temperature: 'advanced',
  maxTokens: 'advanced',
  topP: 'advanced',
  frequencyPenalty: 'advanced',
}

const emptyForm = (): ChatConfigForm => ({
  systemPrompt: '',
  historyMsgCount: '',
  temperature: '',
  maxTokens: '',
  topP: '',
  frequencyPenalty: '',
  memoryTable: [],
})

/**
 * The per-conversation settings dialog's form: filled afresh from the conversation at each opening, checked
 * against what the providers accept, and stored through the `chat` store. A value that is refused, or a save that
 * fails, keeps the form as the user left it.
 */
export function useChatConfigEditor() {
  const chatStore = useChatStore()
  const toast = useMessage()
  const form = ref<ChatConfigForm>(emptyForm())
  const activeTab = ref<ChatConfigTab>('basic')
  const saving = ref(false)
  // Mistakes are pointed out once the user has tried to save, and then as they are corrected.
  const saveTried = ref(false)
  const errors = computed(() => (saveTried.value ? validateChatConfigForm(form.value) : {}))

  function open(chat: Chat): void {
    form.value = formFromChat(chat)
    activeTab.value = 'basic'
    saveTried.value = false
  }

  function addMemoryRow(): void {
    form.value.memoryTable.push({ keyword: '', content: '' })
  }

  function removeMemoryRow(index: number): void {
    form.value.memoryTable.splice(index, 1)
  }

  /** Stores the form for the conversation; answers the changes once stored, null when refused or failed. */
  async function save(chat: Chat): Promise<ChatConfig | null> {
    if (saving.value) return null
    saveTried.value = true
    const refused = Object.keys(validateChatConfigForm(form.value)) as NumberField[]
    if (refused.length > 0) {
      activeTab.value = TAB_OF_FIELD[refused[0]]
      return null
    }
    const changes = changesFromForm(form.value)
    saving.value = true
    try {
      const stored = await chatStore.updateChatConfig(chat.id, changes)
      if (stored.success) return changes
      toast.error(stored.error ? shownText(`保存会话配置失败: ${stored.error}`) : '保存会话配置失败')
      return null
    } finally {
      saving.value = false
    }
  }

  return { form, activeTab, errors, saving, open, addMemoryRow, removeMemoryRow, save }
}
