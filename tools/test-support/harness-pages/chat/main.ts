// A test-only page that runs the conversation stores and composables on the page's real IndexedDB and routes,
// within reach of Playwright's page.evaluate. It is built on its own (see tools/test-support/harness.ts) and never
// becomes part of the product's bundle. The provider's key lives in the page's session storage, standing in
// for the system keyring (it outlives a reload, as the keyring does).
import { createApp, toRaw } from 'vue'
import { createPinia } from 'pinia'
import { createRouter, createWebHashHistory } from 'vue-router'
import { useChat } from '@/composables/useChat'
import { ThinkStreamProcessor } from '@/providers/thinkSplitter'
import { routes } from '@/router'
import { chatDatabase } from '@/services/chatDatabase'
import { messageDatabase } from '@/services/messageDatabase'
import type { Message, MessageRecord } from '@/services/records'
import type { MessageUpdate } from '@/services/sendMessageDataService'
import { installKeyStorageBridge, storageBacking } from '@/tests/keyStorageBridge'
import { conversationControls } from '../conversationControls'

installKeyStorageBridge(storageBacking(sessionStorage, 'harness-key/'))

const pinia = createPinia()
const router = createRouter({ history: createWebHashHistory(), routes })
const app = createApp({ render: () => null })
app.use(pinia)
app.use(router)

const { stores, ...controls } = conversationControls(app, router)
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

  ...controls,
  send: (text: string, record = true) => controls.send(text, record ? recording : {}),
  sendWithPicture: (text: string, picture: { bytes: number[]; name: string; type: string }) => controls.sendWithPicture(text, picture, recording),
  resend: (chatId: string, messageId: string) => controls.resend(chatId, messageId, recording),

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
