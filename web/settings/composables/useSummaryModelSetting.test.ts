import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { TestPageBridge } from '@/bridge/testing'
import { useModelStore } from '@/stores/model'
import { useSettingStore } from '@/stores/setting'
import { toast } from 'vue-sonner'
import { clearedSummaryModelText, splitSummaryChoice, summaryModelOptions, useSummaryModelSetting } from './useSummaryModelSetting'

vi.mock('vue-sonner', () => ({ toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() } }))

let pinia: Pinia
let wrapper: VueWrapper | undefined

async function startedStores() {
  pinia = createPinia()
  setActivePinia(pinia)
  const models = useModelStore()
  await models.initialize()
  models.setProviderActive('openai', true)
  models.setProviderActive('openrouter', true)
  return { models, settings: useSettingStore() }
}

/** The interface tab's use of the composable, mounted so that its one-time migration runs. */
function mountSetting(): ReturnType<typeof useSummaryModelSetting> {
  let setting: ReturnType<typeof useSummaryModelSetting> | undefined
  const Host = defineComponent({
    setup() {
      setting = useSummaryModelSetting()
      return () => h('div')
    },
  })
  wrapper = mount(Host, { global: { plugins: [pinia] } })
  return setting!
}

beforeEach(() => {
  localStorage.clear()
  new TestPageBridge().install()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.mocked(toast.warning).mockClear()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  delete window.paldrixBridge
  vi.restoreAllMocks()
})

describe('summary model choices', () => {
  it.each([
    ['openrouter/openai/gpt-4o', { provider: 'openrouter', model: 'openai/gpt-4o' }],
    ['ollama:llama3:8b', { provider: 'ollama', model: 'llama3:8b' }],
    ['', { provider: '', model: '' }],
    ['gpt-4o', null],
  ])('splits %j', (text, pair) => {
    expect(splitSummaryChoice(text)).toEqual(pair)
  })

  it('offers every selected model of the active providers, named by display name or key', async () => {
    const { models } = await startedStores()
    models.updateProvider('openai', { displayName: '' })
    expect(summaryModelOptions(models.activeProviders).map(({ label, value }) => [label, value])).toEqual([
      ['gpt-4o (openai)', 'openai/gpt-4o'],
      ['openai/gpt-4o (OpenRouter)', 'openrouter/openai/gpt-4o'],
    ])
  })

  it('stores the pair of an offered option as it was made, also for a provider whose name holds "/"', async () => {
    const { models, settings } = await startedStores()
    const setting = mountSetting()
    setting.choose('openrouter/openai/gpt-4o')
    expect([settings.summaryProvider, settings.summaryModel]).toEqual(['openrouter', 'openai/gpt-4o'])

    const key = models.addProvider({ name: 'Team/Lab', apiKey: '', baseUrl: 'http://127.0.0.1:1/v1', models: ['m1'] })
    setting.choose(`${key}/m1`)
    expect([settings.summaryProvider, settings.summaryModel]).toEqual([key, 'm1'])
    expect(setting.shownValue.value).toBe(`${key}/m1`)

    setting.choose('')
    expect([settings.summaryProvider, settings.summaryModel]).toEqual(['', ''])
  })

  it('forgets the pair when the separate model is turned off and brings it back while it is still offered', async () => {
    const { models, settings } = await startedStores()
    settings.setEnableSeparateSummaryModel(true)
    const setting = mountSetting()
    setting.choose('openai/gpt-4o')

    settings.setEnableSeparateSummaryModel(false)
    await nextTick()
    expect([settings.summaryProvider, settings.summaryModel]).toEqual(['', ''])
    settings.setEnableSeparateSummaryModel(true)
    await nextTick()
    expect([settings.summaryProvider, settings.summaryModel]).toEqual(['openai', 'gpt-4o'])

    settings.setEnableSeparateSummaryModel(false)
    await nextTick()
    models.removeModelFromProvider('openai', 'gpt-4o')
    settings.setEnableSeparateSummaryModel(true)
    await nextTick()
    expect([settings.summaryProvider, settings.summaryModel]).toEqual(['', ''])
  })

  it('clears a pair that is no longer offered while other models are, saying so, and keeps it marked when none are', async () => {
    const { models, settings } = await startedStores()
    const setting = mountSetting()
    setting.choose('openai/gpt-4o')
    models.setProviderActive('openai', false)
    await nextTick()
    expect([settings.summaryProvider, settings.summaryModel]).toEqual(['', ''])
    expect(toast.warning).toHaveBeenCalledWith(clearedSummaryModelText('gpt-4o'))

    setting.choose('openrouter/openai/gpt-4o')
    expect(setting.unavailable.value).toBe(false)
    models.setProviderActive('openrouter', false)
    await nextTick()
    expect([settings.summaryProvider, settings.summaryModel]).toEqual(['openrouter', 'openai/gpt-4o'])
    expect(setting.unavailable.value).toBe(true)
    expect(setting.options.value.map((option) => [option.label, option.disabled])).toEqual([['openai/gpt-4o (OpenRouter)（不可用）', true]])
    expect(toast.warning).toHaveBeenCalledTimes(1)
  })
})

describe('the legacy summary model key', () => {
  it('is moved into the pair and removed', async () => {
    const { settings } = await startedStores()
    localStorage.setItem('chat/summaryModelKey', 'ollama:llama3:8b')
    mountSetting()
    expect([settings.summaryProvider, settings.summaryModel]).toEqual(['ollama', 'llama3:8b'])
    expect(localStorage.getItem('chat/summaryModelKey')).toBeNull()
  })

  it.each([
    ['a pair is already set', 'openai:gpt-4o', true],
    ['the value has no ":"', 'gpt-4o', false],
  ])('stays when %s', async (_case, legacy, pairSet) => {
    const { settings } = await startedStores()
    if (pairSet) settings.setSummaryModel('deepseek-chat', 'deepseek')
    localStorage.setItem('chat/summaryModelKey', legacy)
    mountSetting()
    expect(localStorage.getItem('chat/summaryModelKey')).toBe(legacy)
    expect(settings.summaryProvider).toBe(pairSet ? 'deepseek' : '')
  })
})
