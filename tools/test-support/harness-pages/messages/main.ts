// A test-only page that shows the message list of the current conversation in a fixed column, with the page's
// stores, routes and style sheet, and puts the conversation controls within reach of Playwright's page.evaluate.
// It is built on its own (see tools/test-support/harness.ts) and never becomes part of the product's bundle.
import { createApp, defineComponent, h, toRaw } from 'vue'
import { createPinia } from 'pinia'
import { createRouter, createWebHashHistory } from 'vue-router'
import { NMessageProvider } from 'naive-ui'
import '@/style.css'
import MsgList from '@/components/chat/MsgList.vue'
import { routes } from '@/router'
import { ChatDataService } from '@/services/chatDataService'
import { messageDatabase } from '@/services/messageDatabase'
import { MessageStatus, type MessageRecord } from '@/services/records'
import type { ScrollPosition } from '@/stores/chat'
import { installKeyStorageBridge, storageBacking } from '@/tests/keyStorageBridge'
import { conversationControls } from '../conversationControls'
import { streamTimer } from './streamTimer'

installKeyStorageBridge(storageBacking(sessionStorage, 'harness-key/'))

const Root = defineComponent({
  setup: () => () =>
    h(NMessageProvider, null, {
      default: () => h('div', { class: 'harness-column', style: 'display:flex;flex-direction:column;width:760px;height:560px' }, [h(MsgList)]),
    }),
})

const pinia = createPinia()
const router = createRouter({ history: createWebHashHistory(), routes })
const app = createApp(Root)
app.use(pinia)
app.use(router)
const { stores, ...controls } = conversationControls(app, router)
app.mount('#app')

const plain = <T>(value: T): T => JSON.parse(JSON.stringify(toRaw(value)))
const list = () => document.querySelector('.msg-list') as HTMLElement

export interface SeedOptions {
  /** Messages in the conversation, alternating question and answer. */
  count: number
  /** The text of each answer; with a list, the answers take its texts in turn. */
  answer: string | string[]
  /** The reasoning of every answer, if any. */
  reasoning?: string
  title?: string
}

const harness = {
  ...controls,
  timer: streamTimer,

  /** Stores a conversation of `count` messages straight in the databases; answers its id. */
  async seed(options: SeedOptions): Promise<string> {
    const created = await ChatDataService.getInstance().createChat(options.title ?? 'Seeded', 10)
    if (!created.success) throw new Error(created.error)
    const chatId = created.chat.id
    const start = Date.now() - options.count * 1000
    const answers = typeof options.answer === 'string' ? [options.answer] : options.answer
    const records: MessageRecord[] = Array.from({ length: options.count }, (_, index) => {
      const user = index % 2 === 0
      const content = user ? `Question ${index / 2 + 1}: how does this work?` : `${answers[((index - 1) / 2) % answers.length]}\n\n(answer ${(index + 1) / 2})`
      return {
        id: `${chatId}-${String(index).padStart(5, '0')}`,
        chatId,
        content,
        short: content.slice(0, 50),
        role: user ? 'user' : 'assistant',
        ...(user || options.reasoning === undefined ? {} : { thinkContent: options.reasoning }),
        model: user ? undefined : 'seed-model',
        status: MessageStatus.COMPLETED,
        timestamp: start + index * 1000,
        usage: user ? undefined : { promptTokens: 10, completionTokens: 20, totalTokens: 30 },
      }
    })
    await messageDatabase.messages.bulkAdd(records)
    return chatId
  },

  shown: (chatId: string) => plain(stores.message.getMessages(chatId)),
  stored: (chatId: string) => messageDatabase.getChatMessages(chatId),
  setShowTokenUsage: (shown: boolean) => stores.setting.setShowTokenUsage(shown),
  setScrollBehavior: (behavior: 'bottom' | 'top') => stores.setting.setMessageScrollBehavior(behavior),
  setBusy: (chatId: string, busy: boolean) => stores.chat.setChatBusy(chatId, busy),
  scrollTo: (position: ScrollPosition, skip?: boolean) => stores.chat.scrollTo(position, skip),

  /** The list's distance from the end of its content, in pixels. */
  distanceFromBottom(): number {
    const element = list()
    return element.scrollHeight - element.scrollTop - element.clientHeight
  },
  /** Scrolls the list to `distance` pixels above the end of its content. */
  scrollAboveBottom(distance: number): void {
    const element = list()
    element.scrollTop = element.scrollHeight - element.clientHeight - distance
  },
}

export type MessagesHarness = typeof harness

declare global {
  interface Window {
    messagesHarness: MessagesHarness
  }
}

window.messagesHarness = harness
