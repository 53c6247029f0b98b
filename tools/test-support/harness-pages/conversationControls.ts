// Test-only: what a harness page does with conversations through the page's own stores and composables, shared by
// the harness pages that run them. The caller makes the application (with Pinia and the router) and hands it in.
import type { App } from 'vue'
import type { Router } from 'vue-router'
import { useSendMessage, type SendOutcome } from '@/composables/useSendMessage'
import { ChatDataService } from '@/services/chatDataService'
import { ImageDataService } from '@/services/imageDataService'
import type { SendCallbacks } from '@/services/sendMessageDataService'
import { useChatStore } from '@/stores/chat'
import { useMessageStore } from '@/stores/message'
import { useModelStore } from '@/stores/model'
import { useSettingStore } from '@/stores/setting'

export interface ProviderSetup {
  baseUrl: string
  apiKey: string
  model: string
  titles?: boolean
}

export interface ConversationStores {
  chat: ReturnType<typeof useChatStore>
  message: ReturnType<typeof useMessageStore>
  model: ReturnType<typeof useModelStore>
  setting: ReturnType<typeof useSettingStore>
}

export function conversationControls(app: App, router: Router) {
  const stores: ConversationStores = app.runWithContext(() => ({
    chat: useChatStore(),
    message: useMessageStore(),
    model: useModelStore(),
    setting: useSettingStore(),
  }))
  const sender: ReturnType<typeof useSendMessage> = app.runWithContext(useSendMessage)

  return {
    stores,

    /** Points the page at a provider speaking the OpenAI protocol (a custom provider) and makes it the default. */
    async configure(options: ProviderSetup): Promise<string> {
      await stores.model.initialize()
      const existing = stores.model.providerList.find((record) => record.origin === 'custom')
      const fields = { apiKey: options.apiKey, baseUrl: options.baseUrl, selectedModels: [options.model], isActive: true }
      if (existing) stores.model.updateProvider(existing.key, fields)
      const key = existing?.key ?? stores.model.addProvider({ name: 'Emulator', apiKey: options.apiKey, baseUrl: options.baseUrl, models: [options.model] })
      stores.model.setActiveModel(options.model, key)
      stores.setting.setEnableAiSummary(options.titles ?? false)
      return key
    },

    route: (): string => router.currentRoute.value.fullPath,
    /** Back to the draft conversation, so that the next send starts a new conversation. */
    toDraft: (): Promise<void> => router.push({ name: 'Layout' }).then(() => undefined),
    currentChatId: (): string => String(router.currentRoute.value.params.uuid ?? '0'),
    send: (text: string, callbacks: SendCallbacks = {}): Promise<SendOutcome> =>
      sender.validateAndSend({ inputValue: text, pendingImages: [] }, callbacks),
    /** Stores a picture as the input box does when it is picked, then sends it with the text. */
    async sendWithPicture(text: string, picture: { bytes: number[]; name: string; type: string }, callbacks: SendCallbacks = {}): Promise<SendOutcome> {
      const file = new File([new Uint8Array(picture.bytes)], picture.name, { type: picture.type })
      const imageId = await ImageDataService.getInstance().addImage(file)
      return sender.validateAndSend({ inputValue: text, pendingImages: [{ imageId, alt: file.name, mimeType: file.type }] }, callbacks)
    },
    resend: (chatId: string, messageId: string, callbacks: SendCallbacks = {}): Promise<SendOutcome> =>
      sender.resendMessage(chatId, messageId, callbacks),
    isBusy: (chatId: string): boolean => stores.chat.isChatBusy(chatId),

    /** What the chat page does when it shows a conversation: list it and load its messages from storage. */
    async open(chatId: string): Promise<void> {
      const listed = await ChatDataService.getInstance().loadAllChats()
      if (listed.success) stores.chat.setChatList(listed.chats)
      await router.push({ name: 'Chat', params: { uuid: chatId } })
      const readAt = stores.message.messagesRevision(chatId)
      const loaded = await ChatDataService.getInstance().loadChatWithMessages(chatId)
      if (!loaded.success) throw new Error(loaded.error)
      stores.message.setLoadedMessages(chatId, loaded.messages, readAt)
    },
  }
}
