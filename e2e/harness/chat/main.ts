// A test-only page that runs the conversation stores and composables on the page's real IndexedDB and routes,
// within reach of Playwright's page.evaluate. It is built on its own (see e2e/support/harness.ts) and never
// becomes part of the product's bundle. The provider's key lives in the page's session storage, standing in
// for the system keyring (it outlives a reload, as the keyring does).
import { createApp, toRaw } from 'vue'
import { createPinia } from 'pinia'
import { createRouter, createWebHashHistory } from 'vue-router'
import { useChat } from '@/composables/useChat'
import { useSendMessage } from '@/composables/useSendMessage'
import { ThinkStreamProcessor } from '@/providers/thinkSplitter'
import { routes } from '@/router'
import { ChatDataService } from '@/services/chatDataService'
import { chatDatabase } from '@/services/chatDatabase'
import { ImageDataService } from '@/services/imageDataService'
import { messageDatabase } from '@/services/messageDatabase'
import type { Message, MessageRecord } from '@/services/records'
import type { MessageUpdate } from '@/services/sendMessageDataService'
import { useChatStore } from '@/stores/chat'
import { useMessageStore } from '@/stores/message'
import { useModelStore } from '@/stores/model'
import { useSettingStore } from '@/stores/setting'
import { installKeyStorageBridge, storageBacking } from '@/tests/keyStorageBridge'

installKeyStorageBridge(storageBacking(sessionStorage, 'harness-key/'))

const pinia = createPinia()
const router = createRouter({ history: createWebHashHistory(), routes })
const app = createApp({ render: () => null })
app.use(pinia)
app.use(router)

const stores = {
  chat: useChatStore(pinia),
  message: useMessageStore(pinia),
  model: useModelStore(pinia),
  setting: useSettingStore(pinia),
}
const sender = app.runWithContext(useSendMessage)
const chat = app.runWithContext(useChat)

/** Every status written to a stored message, in order, per message id. */
const storedStatuses = new Map<string, string[]>()
function noteStatus(id: string, status: unknown): void {
  if (typeof status === 'string') storedStatuses.set(id, [...(storedStatuses.get(id) ?? []), status])
}
messageDatabase.messages.hook('creating', (_key, record) => noteStatus(record.id, record.status))
messageDatabase.messages.hook('updating', (changes, key) => {
  if ('status' in changes) noteStatus(String(key), (changes as Partial<MessageRecord>).status)
})

/** Every status an answer showed in memory, consecutive repeats folded, per message id. */
const shownStatuses = new Map<string, string[]>()
function noteShown(id: string, status: string): void {
  const seen = shownStatuses.get(id) ?? []
  if (seen.at(-1) !== status) shownStatuses.set(id, [...seen, status])
}
const recording = {
  onAssistantMessageCreated: (message: Message) => noteShown(message.id, message.status),
  onMessageUpdate: (update: MessageUpdate) => noteShown(update.id, update.status),
}

/**
 * The time each streamed piece spends in the page's pipeline: the think-tag splitter, which calls the send path's
 * update synchronously, which merges the piece into the message store.
 */
const pipelineSamples: number[] = []
const feedPiece = ThinkStreamProcessor.prototype.processStreamContent
ThinkStreamProcessor.prototype.processStreamContent = function timed(this: ThinkStreamProcessor, ...args) {
  const started = performance.now()
  try {
    return feedPiece.apply(this, args)
  } finally {
    pipelineSamples.push(performance.now() - started)
  }
}

const plain = <T>(value: T): T => JSON.parse(JSON.stringify(toRaw(value)))

const harness = {
  chatDatabase,
  messageDatabase,
  /** Hands out the pipeline times recorded since the last call (milliseconds, one per piece) and forgets them. */
  takePipelineSamples: () => pipelineSamples.splice(0),

  /** Points the page at a provider speaking the OpenAI protocol (a custom provider) and makes it the default. */
  async configure(options: { baseUrl: string; apiKey: string; model: string; titles?: boolean }): Promise<string> {
    await stores.model.initialize()
    const existing = stores.model.providerList.find((record) => record.origin === 'custom')
    const fields = { apiKey: options.apiKey, baseUrl: options.baseUrl, selectedModels: [options.model], isActive: true }
    if (existing) stores.model.updateProvider(existing.key, fields)
    const key = existing?.key ?? stores.model.addProvider({ name: 'Emulator', apiKey: options.apiKey, baseUrl: options.baseUrl, models: [options.model] })
    stores.model.setActiveModel(options.model, key)
    stores.setting.setEnableAiSummary(options.titles ?? false)
    return key
  },

  route: () => router.currentRoute.value.fullPath,
  /** Back to the draft conversation, so that the next send starts a new conversation. */
  toDraft: () => router.push({ name: 'Layout' }).then(() => undefined),
  currentChatId: () => String(router.currentRoute.value.params.uuid ?? '0'),
  send: (text: string, record = true) => sender.validateAndSend({ inputValue: text, pendingImages: [] }, record ? recording : {}),
  /** Stores a picture as the input box does when it is picked, then sends it with the text. */
  async sendWithPicture(text: string, picture: { bytes: number[]; name: string; type: string }) {
    const file = new File([new Uint8Array(picture.bytes)], picture.name, { type: picture.type })
    const imageId = await ImageDataService.getInstance().addImage(file)
    return sender.validateAndSend({ inputValue: text, pendingImages: [{ imageId, alt: file.name, mimeType: file.type }] }, recording)
  },
  resend: (chatId: string, messageId: string) => sender.resendMessage(chatId, messageId, recording),
  isBusy: (chatId: string) => stores.chat.isChatBusy(chatId),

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

  shown: (chatId: string) => plain(stores.message.getMessages(chatId)),
  stored: (chatId: string) => messageDatabase.getChatMessages(chatId),
  chatRecord: (chatId: string) => chatDatabase.getChatById(chatId),
  listEntry: (chatId: string) => plain(stores.chat.chatList.find((entry) => entry.id === chatId)),
  storedStatuses: (id: string) => storedStatuses.get(id) ?? [],
  shownStatuses: (id: string) => shownStatuses.get(id) ?? [],
  chat,
}

export type ChatHarness = typeof harness

declare global {
  interface Window {
    chatHarness: ChatHarness
  }
}

window.chatHarness = harness
