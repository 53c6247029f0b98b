// The built page in Chromium with a custom provider that points at the provider emulator: what the chat views'
// end-to-end tests start from.
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { afterAll, beforeAll, beforeEach } from 'vitest'
import { startProviderEmulator, type ProviderEmulator } from '../../tools/provider-emulator/index.mjs'
import { CHROMIUM_FLAGS, CHROMIUM_PATH } from '../../tools/test-support/browser'
import { serveDist, type DistServer } from './server'

export const PROVIDER_KEY = 'custom_Emulator_00000000-0000-4000-8000-000000000001'
export const PROVIDER_NAME = 'Emulator'
export const MODELS = ['gpt-4o', 'deepseek-chat', 'emulator-large']
export const API_KEY = 'sk-emulator-test'

export interface ChatApp {
  emulator: ProviderEmulator
  server: DistServer
  browser: Browser
  close(): Promise<void>
}

/** The emulator, the page's server and Debian's Chromium; each page then gets a context (a profile) of its own. */
export async function startChatApp(): Promise<ChatApp> {
  const emulator = await startProviderEmulator({ apiKey: API_KEY })
  const server = await serveDist()
  const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_FLAGS })
  return {
    emulator,
    server,
    browser,
    async close() {
      await browser.close()
      await server.close()
      await emulator.close()
    },
  }
}

export interface PageSetup {
  /** Leave out the provider (a first start). */
  noProvider?: boolean
  /** Local-storage values set before the page's first start, beside the provider. */
  storage?: Record<string, string>
  viewport?: { width: number; height: number }
  /** Runs on the new page before it loads (for settings that the browser takes only then). */
  beforeLoad?: (page: Page) => Promise<void>
}

/**
 * Seeds local storage before the page's first script runs, once per browser profile: later loads keep what the
 * page itself stored. The browser has no system keyring, so the page's three key-storage commands are answered
 * from an entry of local storage that the page itself never reads; every other native command fails as in any browser.
 */
async function seedScript(context: BrowserContext, values: Record<string, string>): Promise<void> {
  await context.addInitScript((seed: Record<string, string>) => {
    if (localStorage.getItem('e2e/seeded') === null) {
      for (const [key, value] of Object.entries(seed)) localStorage.setItem(key, value)
      localStorage.setItem('e2e/seeded', 'true')
    }
    const keys = (): Record<string, string> => JSON.parse(localStorage.getItem('e2e/keys') ?? '{}')
    const save = (all: Record<string, string>) => localStorage.setItem('e2e/keys', JSON.stringify(all))
    Object.assign(window, {
      paldrixBridge: {
        metadata: { currentWindow: { label: 'main' }, currentWebview: { windowLabel: 'main', label: 'main' } },
        registerCallback: () => 0,
        unregisterCallback: () => {},
        async invoke(command: string, args: { provider?: string; key?: string }) {
          const all = keys()
          if (command === 'plugin:key-storage|read') return all[args.provider ?? ''] ?? null
          if (command === 'plugin:key-storage|store') return save({ ...all, [args.provider ?? '']: args.key ?? '' })
          if (command === 'plugin:key-storage|delete') {
            delete all[args.provider ?? '']
            return save(all)
          }
          throw new Error(`${command} is not available in this browser`)
        },
      },
    })
  }, values)
}

/** A new browser context (an empty profile) with the provider in place, on the page at the given address. */
export async function openChatPage(app: ChatApp, path = '/', setup: PageSetup = {}): Promise<Page> {
  const context = await app.browser.newContext({ viewport: setup.viewport ?? { width: 1280, height: 800 } })
  const provider = {
    key: PROVIDER_KEY,
    origin: 'custom',
    displayName: PROVIDER_NAME,
    baseUrl: app.emulator.baseUrls.openai,
    showApiKey: true,
    showBaseUrl: true,
    showDelete: true,
    isActive: true,
    selectedModels: MODELS,
    providerModels: [],
  }
  const storage: Record<string, string> = setup.noProvider
    ? { ...setup.storage }
    : {
        'config/providerList': JSON.stringify({ [PROVIDER_KEY]: provider }),
        'config/defaultModel': MODELS[0],
        'config/defaultModelProvider': PROVIDER_KEY,
        'e2e/keys': JSON.stringify({ [PROVIDER_KEY]: API_KEY }),
        ...setup.storage,
      }
  await seedScript(context, storage)
  const page = await context.newPage()
  await setup.beforeLoad?.(page)
  await page.goto(`${app.server.url}/#${path}`)
  await page.waitForSelector('[data-page="chat"]')
  return page
}

/**
 * The chat app for a test file: started before its tests, the emulator reset before each, and closed with every
 * page the tests opened through `open` once they are done.
 */
export function useChatApp(): { readonly app: ChatApp; open(path?: string, setup?: PageSetup): Promise<Page> } {
  let app: ChatApp | undefined
  const pages: Page[] = []
  beforeAll(async () => {
    app = await startChatApp()
  })
  afterAll(async () => {
    await Promise.all(pages.map((page) => page.context().close()))
    await app?.close()
  })
  beforeEach(() => app!.emulator.reset())
  return {
    get app() {
      return app!
    },
    async open(path = '/', setup = {}) {
      const page = await openChatPage(app!, path, setup)
      pages.push(page)
      return page
    },
  }
}
