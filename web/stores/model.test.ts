import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { toast } from 'vue-sonner'
import { startProviderEmulator, type ProviderEmulator } from '../../tools/provider-emulator/index.mjs'
import { TestKeyStorageBridge } from '@/bridge/testing'
import { useModelStore } from './model'

vi.mock('vue-sonner', () => ({ toast: { error: vi.fn() } }))

const PRESET_KEYS = ['deepseek', 'openai', 'ollama', 'gemini', 'anthropic', 'openrouter']

let bridge: TestKeyStorageBridge

function storedList(): Record<string, Record<string, unknown>> {
  return JSON.parse(localStorage.getItem('config/providerList') ?? 'null')
}

/** Local storage holds no API key anywhere. */
function expectNoKeyInLocalStorage(...keys: string[]): void {
  const everything = Object.keys(localStorage).map((name) => localStorage.getItem(name)).join('\n')
  expect(everything).not.toContain('"apiKey"')
  for (const key of keys) expect(everything).not.toContain(key)
}

async function settle(): Promise<void> {
  await new Promise((resolve) => setTimeout(resolve, 0))
  await nextTick()
}

async function startedStore() {
  const store = useModelStore()
  await store.initialize()
  await settle()
  return store
}

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  bridge = new TestKeyStorageBridge().install()
  vi.mocked(toast.error).mockClear()
})

afterEach(() => {
  delete window.paldrixBridge
  vi.restoreAllMocks()
})

describe('model store start', () => {
  it('starts with the six presets, none active, no default model and no key stored in clear', async () => {
    delete window.paldrixBridge
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const store = await startedStore()
    expect(store.providerList.map((record) => record.key)).toEqual(PRESET_KEYS)
    expect(store.activeProviders).toEqual([])
    expect(store.hasModels).toBe(false)
    expect([store.model, store.provider]).toEqual(['', ''])
    expect(Object.keys(storedList())).toEqual(PRESET_KEYS)
    expect(store.getProvider('ollama')?.apiKey).toBe('ollama')
    expectNoKeyInLocalStorage()
  })

  it('keeps stored changes to presets and unknown records, after the presets', async () => {
    localStorage.setItem(
      'config/providerList',
      JSON.stringify({
        legacy: { key: 'legacy', origin: 'custom', displayName: 'Old', baseUrl: 'http://old', isActive: true, selectedModels: ['m'], providerModels: [] },
        openai: { key: 'openai', displayName: 'My OpenAI', baseUrl: 'http://proxy/v1' },
      }),
    )
    const store = await startedStore()
    expect(store.providerList.map((record) => record.key)).toEqual([...PRESET_KEYS, 'legacy'])
    expect(store.getProvider('openai')).toMatchObject({ displayName: 'My OpenAI', baseUrl: 'http://proxy/v1', selectedModels: ['gpt-4o'], apiKey: '' })
    expect(store.getProvider('legacy')?.apiKey).toBe('')
  })

  it('starts from the presets when the stored list does not parse', async () => {
    localStorage.setItem('config/providerList', '{broken')
    const store = await startedStore()
    expect(store.providerList.map((record) => record.key)).toEqual(PRESET_KEYS)
  })

  it('loads keys from the protected store and takes the model from the page address', async () => {
    bridge.keys.set('deepseek', 'sk-deep')
    window.history.replaceState(null, '', '/?model=from-query#/chat/1')
    try {
      const store = await startedStore()
      expect(store.getProvider('deepseek')?.apiKey).toBe('sk-deep')
      expect(store.model).toBe('from-query')
      expect(store.provider).toBe('')
    } finally {
      window.history.replaceState(null, '', '/')
    }
  })
})

describe('keys found in clear in local storage', () => {
  beforeEach(() => {
    localStorage.setItem('config/providerList', JSON.stringify({ openai: { key: 'openai', apiKey: 'sk-clear', isActive: true } }))
  })

  it('moves the key into the protected store and out of local storage', async () => {
    const store = await startedStore()
    expect(store.getProvider('openai')?.apiKey).toBe('sk-clear')
    expect(bridge.keys.get('openai')).toBe('sk-clear')
    expectNoKeyInLocalStorage('sk-clear')
  })

  it('keeps the key where it was, usable, and says so when the protected store fails', async () => {
    bridge.failing = true
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const store = await startedStore()
    expect(store.getProvider('openai')?.apiKey).toBe('sk-clear')
    expect(storedList().openai.apiKey).toBe('sk-clear')
    expect(toast.error).toHaveBeenCalledOnce()

    // A key that the user types afterwards never reaches local storage.
    store.updateProvider('openai', { apiKey: 'sk-new' })
    await settle()
    expect(store.getProvider('openai')?.apiKey).toBe('sk-new')
    expect(localStorage.getItem('config/providerList')).not.toContain('sk-new')
    expect(toast.error).toHaveBeenCalledOnce()
  })

  it('prefers the protected store and then forgets the clear key', async () => {
    bridge.keys.set('openai', 'sk-safe')
    const store = await startedStore()
    expect(store.getProvider('openai')?.apiKey).toBe('sk-safe')
    expectNoKeyInLocalStorage('sk-clear')
  })

  it('forgets the clear key at once when the user removes the key', async () => {
    bridge.failing = true
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const store = await startedStore()
    store.updateProvider('openai', { apiKey: '' })
    await settle()
    expectNoKeyInLocalStorage('sk-clear')
  })
})

describe('custom providers', () => {
  it('makes keys from the name with every white-space run as one "_", unique per provider', async () => {
    const store = await startedStore()
    const first = store.addProvider({ name: ' My \t Server  ', apiKey: '', baseUrl: 'http://x/v1', models: ['a'] })
    const second = store.addProvider({ name: ' My \t Server  ', apiKey: '', baseUrl: 'http://x/v1', models: ['a'] })
    expect(first).toMatch(/^custom__My_Server__[0-9a-f-]{36}$/)
    expect(second).not.toBe(first)
    expect(store.getProvider(first)).toMatchObject({ origin: 'custom', displayName: ' My \t Server  ', isActive: true, showDelete: true, providerModels: [] })
    expect([store.model, store.provider]).toEqual(['', ''])
  })

  it('keeps a custom key in the protected store only, and deletes it with the provider', async () => {
    const store = await startedStore()
    const key = store.addProvider({ name: 'Local', apiKey: 'sk-custom', baseUrl: 'http://x/v1', models: [] })
    await settle()
    expect(bridge.keys.get(key)).toBe('sk-custom')
    expectNoKeyInLocalStorage('sk-custom')

    store.removeProvider(key)
    await settle()
    expect(store.getProvider(key)).toBeUndefined()
    expect(bridge.keys.has(key)).toBe(false)
  })

  it('refuses to remove a preset, with a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const store = await startedStore()
    store.removeProvider('openai')
    expect(store.getProvider('openai')).toBeDefined()
    expect(warn).toHaveBeenCalledWith('Attempted to delete a preset provider ("openai"). This is not allowed.')
  })
})

describe('default model', () => {
  it('follows the first provider activated, and no later one', async () => {
    const store = await startedStore()
    store.setProviderActive('deepseek', true)
    expect([store.model, store.provider]).toEqual(['deepseek-chat', 'deepseek'])
    store.setProviderActive('openai', true)
    expect([store.model, store.provider]).toEqual(['deepseek-chat', 'deepseek'])
    store.setProviderActive('deepseek', false)
    expect([store.model, store.provider]).toEqual(['deepseek-chat', 'deepseek'])
    await settle()
    expect(localStorage.getItem('config/defaultModel')).toBe('deepseek-chat')
    expect(localStorage.getItem('config/defaultModelProvider')).toBe('deepseek')
  })

  it('moves within the default provider when its default model is unselected', async () => {
    const store = await startedStore()
    store.setProviderActive('openai', true)
    store.addModelToProvider('openai', 'gpt-4o-mini')
    store.addModelToProvider('openai', 'o1')
    store.removeModelFromProvider('openai', 'gpt-4o-mini')
    expect(store.model).toBe('gpt-4o')
    store.removeModelFromProvider('openai', 'gpt-4o')
    expect(store.model).toBe('o1')
    store.removeModelFromProvider('openai', 'o1')
    expect(store.model).toBe('')
    store.addModelToProvider('openai', 'gpt-4.1')
    expect(store.model).toBe('gpt-4.1')
  })

  it('lists a model chosen under two providers once, with both providers', async () => {
    const store = await startedStore()
    store.setProviderActive('openai', true)
    const custom = store.addProvider({ name: 'Proxy', apiKey: '', baseUrl: 'http://x/v1', models: ['gpt-4o'] })
    expect(store.allModelList).toEqual(['gpt-4o'])
    expect(store.allModelWithProvider).toEqual([
      { model: 'gpt-4o', provider: 'openai', providerName: 'OpenAI' },
      { model: 'gpt-4o', provider: custom, providerName: 'Proxy' },
    ])
    expect(store.hasValidProvider()).toBe(true)
  })
})

describe('model lists', () => {
  let emulator: ProviderEmulator
  beforeAll(async () => {
    emulator = await startProviderEmulator()
  })
  afterAll(() => emulator.close())
  afterEach(() => emulator.reset())

  async function storeOnEmulator() {
    const store = await startedStore()
    vi.spyOn(console, 'log').mockImplementation(() => {})
    store.updateProvider('openai', { baseUrl: emulator.baseUrls.openai, apiKey: 'sk-test', selectedModels: ['gpt-4o', 'o1-mini', 'gpt-5'] })
    store.setProviderActive('openai', true)
    store.setActiveModel('gpt-5', 'openai')
    return store
  }

  it('keeps the listed models and moves an unlisted default model to the first listed selected one', async () => {
    const store = await storeOnEmulator()
    emulator.script({ family: 'openai', kind: 'models', models: ['o1-mini', 'gpt-4o', 'davinci'] })
    expect(await store.fetchProviderModels('openai')).toEqual(['davinci', 'gpt-4o', 'o1-mini'])
    expect(store.getProviderModels('openai')).toEqual(['davinci', 'gpt-4o', 'o1-mini'])
    expect(store.getProviderSelectedModels('openai')).toEqual(['gpt-4o', 'o1-mini', 'gpt-5'])
    expect(store.model).toBe('gpt-4o')
  })

  it('falls back to the first listed id, then to none', async () => {
    const store = await storeOnEmulator()
    emulator.script({ family: 'openai', kind: 'models', models: ['zeta', 'alpha'] })
    await store.fetchProviderModels('openai')
    expect(store.model).toBe('alpha')
    emulator.script({ family: 'openai', kind: 'models', models: [] })
    await store.fetchProviderModels('openai')
    expect(store.model).toBe('')
  })

  it('keeps the old lists and the default model when the listing fails, and fails for the caller', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const store = await storeOnEmulator()
    store.updateProvider('openai', { providerModels: ['gpt-4o', 'gpt-5'] })
    emulator.script({ family: 'openai', kind: 'models', status: 401, message: 'Incorrect API key provided' })
    await expect(store.fetchProviderModels('openai')).rejects.toThrow('401 Incorrect API key provided')
    expect(store.getProviderModels('openai')).toEqual(['gpt-4o', 'gpt-5'])
    expect(store.model).toBe('gpt-5')
  })

  it('fails for an unknown provider', async () => {
    const store = await startedStore()
    await expect(store.fetchProviderModels('nope')).rejects.toThrow('Provider nope not found.')
  })
})
