import { computed, ref } from 'vue'
import { defineStore } from 'pinia'
import { DRAFT_CHAT_ID } from '@/services/records'

/** A Markdown file waiting to be appended to the next message: its name and its whole text. */
export interface PendingAttachment {
  name: string
  content: string
}

const hasText = (text: string) => text.trim() !== ''

/**
 * The input box's text, the unsent drafts per conversation and the pending attachment. Held in memory
 * only: it outlives each input area (so text survives the way to the settings page and back) but not a
 * reload. Pending images are not here; they belong to the input areas (usePendingImages).
 */
export const useEditAreaStore = defineStore('editArea', () => {
  const inputValue = ref('')
  const draftInputs = ref(new Map<string, string>())
  const currentChatId = ref(DRAFT_CHAT_ID)
  const pendingAttachment = ref<PendingAttachment | null>(null)
  /** A send from the draft page is under way: its text follows it to the conversation it creates. */
  const sendingFromDraft = ref(false)

  const hasContent = computed(() => hasText(inputValue.value) || pendingAttachment.value !== null)

  function setInputValue(text: string): void {
    inputValue.value = text
  }

  function setPendingAttachment(attachment: PendingAttachment | null): void {
    pendingAttachment.value = attachment
  }

  /** After a send: the box, the attachment and the drafts of the draft page and of the conversation go. */
  function clearInput(): void {
    inputValue.value = ''
    pendingAttachment.value = null
    draftInputs.value.delete(DRAFT_CHAT_ID)
    if (currentChatId.value !== DRAFT_CHAT_ID) draftInputs.value.delete(currentChatId.value)
  }

  /** Keeps the text as typed; a blank box removes the conversation's draft. */
  function saveDraft(chatId: string = currentChatId.value): void {
    if (hasText(inputValue.value)) draftInputs.value.set(chatId, inputValue.value)
    else draftInputs.value.delete(chatId)
  }

  function loadDraft(chatId: string): void {
    currentChatId.value = chatId
    inputValue.value = draftInputs.value.get(chatId) ?? ''
  }

  /**
   * Moves the box to another conversation: the text typed so far becomes the draft of the conversation
   * left (a blank box removes that draft) and the new conversation's draft is loaded. Every input area on
   * screen asks for this when the conversation changes; only the first request for a conversation acts, so
   * two input areas shown together do not save one conversation's text as the other's draft.
   */
  function switchDraft(chatId: string): void {
    if (chatId === currentChatId.value) return
    if (sendingFromDraft.value && currentChatId.value === DRAFT_CHAT_ID) {
      // The first send moves to the conversation it created; the text being sent stays in the box, so a
      // send that fails there leaves it where the user can send it again.
      draftInputs.value.delete(DRAFT_CHAT_ID)
      currentChatId.value = chatId
      return
    }
    saveDraft(currentChatId.value)
    loadDraft(chatId)
  }

  function setSendingFromDraft(sending: boolean): void {
    sendingFromDraft.value = sending
  }

  return {
    inputValue,
    draftInputs,
    currentChatId,
    pendingAttachment,
    hasContent,
    setInputValue,
    setPendingAttachment,
    clearInput,
    saveDraft,
    loadDraft,
    switchDraft,
    setSendingFromDraft,
  }
})
