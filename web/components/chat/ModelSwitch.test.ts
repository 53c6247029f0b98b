import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import type { VueWrapper } from '@vue/test-utils'
import { useModelStore } from '@/stores/model'
import { flush, mountWithProviders } from '@/tests/withProviders'
import ModelSwitch from './ModelSwitch.vue'

let pinia: Pinia
let router: Router
let wrapper: VueWrapper | undefined

beforeEach(async () => {
  localStorage.clear()
  document.body.innerHTML = ''
  pinia = createPinia()
  setActivePinia(pinia)
  router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { template: '<div />' } }] })
  await router.push('/')
})

afterEach(() => wrapper?.unmount())

function addProviders(): { first: string; second: string } {
  const store = useModelStore()
  const first = store.addProvider({ name: 'Local', apiKey: '', baseUrl: 'http://127.0.0.1:1/v1', models: ['gpt-4o', 'llama3'] })
  const second = store.addProvider({ name: 'Other', apiKey: '', baseUrl: 'http://127.0.0.1:2/v1', models: ['GPT-4o-mini', 'qwen'] })
  store.addProvider({ name: 'Empty', apiKey: '', baseUrl: 'http://127.0.0.1:3/v1', models: [] })
  return { first, second }
}

async function open(): Promise<void> {
  wrapper = mountWithProviders(ModelSwitch, [pinia, router])
  await flush()
  ;(document.querySelector('.model-trigger') as HTMLElement).click()
  await flush()
}

function shownRows(): Array<[string, string[]]> {
  return [...document.querySelectorAll<HTMLElement>('.model-group')].map((group) => [
    group.dataset.provider ?? '',
    [...group.querySelectorAll<HTMLElement>('.model-row')].map((row) => row.dataset.model ?? ''),
  ])
}

async function filter(text: string): Promise<void> {
  const input = document.querySelector('.model-popover input') as HTMLInputElement
  input.value = text
  input.dispatchEvent(new Event('input'))
  await flush()
}

describe('ModelSwitch', () => {
  it('asks for a model configuration when no active provider has a chosen model', async () => {
    useModelStore().addProvider({ name: 'Empty', apiKey: '', baseUrl: 'http://127.0.0.1:3/v1', models: [] })
    wrapper = mountWithProviders(ModelSwitch, [pinia, router])
    await flush()
    const link = document.querySelector('.configure-link') as HTMLElement
    expect(link.textContent).toBe('请配置模型')
    link.click()
    await flush()
    expect(router.currentRoute.value.fullPath).toBe('/setting')
  })

  it('shows "请选择模型" until a default pair is set, then the model and its provider', async () => {
    const { second } = addProviders()
    wrapper = mountWithProviders(ModelSwitch, [pinia, router])
    await flush()
    expect(document.querySelector('.model-trigger')?.textContent?.trim()).toBe('请选择模型')
    useModelStore().setActiveModel('qwen', second)
    await nextTick()
    expect(document.querySelector('.model-trigger .font-bold')?.textContent).toBe('qwen')
    expect(document.querySelector('.provider-label')?.textContent).toBe('Other')
    useModelStore().setActiveModel('qwen', 'gone_provider')
    await nextTick()
    expect(document.querySelector('.provider-label')?.textContent).toBe('gone_provider')
  })

  it('lists the chosen models of every offered provider and filters them without regard to case', async () => {
    const { first, second } = addProviders()
    await open()
    expect(shownRows()).toEqual([
      [first, ['gpt-4o', 'llama3']],
      [second, ['GPT-4o-mini', 'qwen']],
    ])
    await filter('GPT')
    expect(shownRows()).toEqual([
      [first, ['gpt-4o']],
      [second, ['GPT-4o-mini']],
    ])
    await filter('qw')
    expect(shownRows()).toEqual([[second, ['qwen']]])
    await filter('nothing-like-this')
    expect(shownRows()).toEqual([])
  })

  it('makes a chosen row the default pair, marks it, and closes the popover', async () => {
    const { first, second } = addProviders()
    useModelStore().setActiveModel('gpt-4o', first)
    await open()
    expect(document.querySelectorAll(`[data-provider="${first}"] [data-model="gpt-4o"] svg`)).toHaveLength(1)
    ;(document.querySelector(`[data-provider="${second}"] [data-model="qwen"]`) as HTMLElement).click()
    await flush()
    const store = useModelStore()
    expect([store.model, store.provider]).toEqual(['qwen', second])
    expect(localStorage.getItem('config/defaultModel')).toBe('qwen')
    expect(localStorage.getItem('config/defaultModelProvider')).toBe(second)
  })
})
