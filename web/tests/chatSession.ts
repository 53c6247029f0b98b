// Test support: a page session with a model provider that points at the provider emulator, a fresh Pinia, the
// page's routes and empty databases, in which the conversation composables run as in a component.
import { vi } from 'vitest'
import type { ProviderEmulator, ProviderFamily } from '../../tools/provider-emulator/index.mjs'
import { useChat } from '@/composables/useChat'
import { useSendMessage } from '@/composables/useSendMessage'
import { resetDatabases } from '@/services/testDatabases'
import { useChatStore } from '@/stores/chat'
import { useMessageStore } from '@/stores/message'
import { useModelStore } from '@/stores/model'
import { useSettingStore } from '@/stores/setting'
import { installKeyStorageBridge } from './keyStorageBridge'
import { quietConsole, type ConsoleLines } from './quietConsole'
import { createTestApp, type TestApp } from './testApp'

export const API_KEY = 'sk-emulated'

export interface SessionOptions {
  /** A preset provider key, or "custom" for a custom provider speaking the OpenAI protocol. */
  provider?: string
  family?: ProviderFamily
  model?: string
  path?: string
}

/** The emulator family that serves each preset provider. */
const PRESET_FAMILIES: Record<string, ProviderFamily> = {
  openai: 'openai',
  deepseek: 'deepseek',
  openrouter: 'openrouter',
  anthropic: 'anthropic',
  gemini: 'google',
  ollama: 'ollama',
}

export interface ChatSession extends TestApp {
  providerKey: string
  consoleLines: ConsoleLines
  chat: ReturnType<typeof useChat>
  sender: ReturnType<typeof useSendMessage>
  stores: {
    chat: ReturnType<typeof useChatStore>
    message: ReturnType<typeof useMessageStore>
    model: ReturnType<typeof useModelStore>
    setting: ReturnType<typeof useSettingStore>
  }
  /** Waits until no answer streams into the conversation any more (its busy mark is gone). */
  settled(chatId: string): Promise<void>
  /** The id of the conversation on screen. */
  currentChatId(): string
}

export async function startChatSession(emulator: ProviderEmulator, options: SessionOptions = {}): Promise<ChatSession> {
  const consoleLines = quietConsole()
  localStorage.clear()
  await resetDatabases()
  emulator.reset()
  installKeyStorageBridge()
  const app = await createTestApp(options.path ?? '/')
  const model = useModelStore()
  await model.initialize()
  const modelId = options.model ?? 'gpt-4o'
  const preset = options.provider && options.provider !== 'custom' ? options.provider : undefined
  let providerKey: string
  if (preset) {
    const family = options.family ?? PRESET_FAMILIES[preset]
    model.updateProvider(preset, { apiKey: API_KEY, baseUrl: emulator.baseUrls[family], selectedModels: [modelId], isActive: true })
    providerKey = preset
  } else {
    providerKey = model.addProvider({ name: 'Emulator', apiKey: API_KEY, baseUrl: emulator.baseUrls[options.family ?? 'openai'], models: [modelId] })
  }
  model.setActiveModel(modelId, providerKey)
  const stores = { chat: useChatStore(), message: useMessageStore(), model, setting: useSettingStore() }
  return {
    ...app,
    providerKey,
    consoleLines,
    chat: app.use(useChat),
    sender: app.use(useSendMessage),
    stores,
    settled: (chatId) => vi.waitFor(() => {
      if (stores.chat.isChatBusy(chatId)) throw new Error('the answer is still streaming')
    }, { timeout: 10_000, interval: 5 }),
    currentChatId: () => String(app.router.currentRoute.value.params.uuid ?? '0'),
  }
}
