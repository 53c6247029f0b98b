import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { toast } from 'vue-sonner'
import { startProviderEmulator, type ProviderEmulator } from '../../../tools/provider-emulator/index.mjs'
import { TestKeyStorageBridge } from '@/bridge/testing'
import { useModelStore } from '@/stores/model'
import { filterModelIds } from '../composables/useModelManager'
import ModelManager from './ModelManager.vue'

vi.mock('vue-sonner', () => ({ toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() } }))

const EMULATOR_KEY = 'sk-emulator-4d7e1b9a0c3f'

let emulator: ProviderEmulator
let wrapper: VueWrapper | undefined
let consoleLines: string[]

async function settle(): Promise<void> {
  for (let round = 0; round < 5; round += 1) await new Promise((resolve) => setTimeout(resolve, 0))
  await nextTick()
}

/** The panel for a custom provider at the emulator, with the given key and selected models. */
async function openPanel(apiKey: string, selectedModels: string[] = []) {
  const pinia = createPinia()
  setActivePinia(pinia)
  const models = useModelStore()
  await models.initialize()
  const key = models.addProvider({ name: 'Lab', apiKey, baseUrl: emulator.baseUrls.openai, models: selectedModels })
  wrapper = mount(ModelManager, { props: { selectedProvider: models.getProvider(key)! }, global: { plugins: [pinia] }, attachTo: document.body })
  await settle()
  return { models, key }
}

function button(text: string): HTMLButtonElement {
  const found = [...document.querySelectorAll('button')].find((candidate) => candidate.textContent?.trim() === text)
  if (!found) throw new Error(`no button "${text}"`)
  return found
}

async function click(text: string): Promise<void> {
  button(text).click()
  await vi.waitFor(() => expect(document.querySelector('.animate-spin')).toBeNull())
  await settle()
}

function shownIds(): string[] {
  return wrapper!.findAll('.model-item > span:first-child').map((item) => item.text())
}

beforeAll(async () => {
  emulator = await startProviderEmulator({ apiKey: EMULATOR_KEY })
})
afterAll(() => emulator.close())

beforeEach(() => {
  localStorage.clear()
  new TestKeyStorageBridge().install()
  consoleLines = []
  for (const level of ['log', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => void consoleLines.push(values.map(String).join(' ')))
  }
  for (const kind of ['success', 'info', 'warning', 'error'] as const) vi.mocked(toast[kind]).mockClear()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
  emulator.reset()
  delete window.paldrixBridge
  vi.restoreAllMocks()
})

describe('filtering', () => {
  it.each([
    ['', ['gpt-4o', 'o1-mini']],
    ['GPT', ['gpt-4o']],
    ['4O', ['gpt-4o']],
    ['zzz', []],
  ])('with %j keeps %j', (filter, kept) => {
    expect(filterModelIds(['gpt-4o', 'o1-mini'], filter)).toEqual(kept)
  })
})

describe('the model manager', () => {
  it('fetches the provider\'s models, shows them all and filters them', async () => {
    emulator.script({ family: 'openai', kind: 'models', models: ['o1-mini', 'gpt-4o', 'gpt-4o-mini'] })
    await openPanel(EMULATOR_KEY)
    expect(wrapper!.text()).toContain('暂无已选择模型')
    await click('获取全部模型')
    expect(toast.success).toHaveBeenCalledWith('成功获取到 3 个模型')
    expect(wrapper!.text()).toContain('全部模型')
    expect(shownIds()).toEqual(['gpt-4o', 'gpt-4o-mini', 'o1-mini'])

    await wrapper!.get('input[placeholder="筛选模型"]').setValue('GPT-4O-')
    expect(shownIds()).toEqual(['gpt-4o-mini'])
    await wrapper!.get('input[placeholder="筛选模型"]').setValue('claude')
    expect(wrapper!.get('.empty-models').text()).toContain('暂无全部模型')
  })

  it('shows a refused key only masked, in the toast and on the console', async () => {
    const wrongKey = 'sk-wrong-91c2e7d4b6a8f0'
    await openPanel(wrongKey)
    await click('获取全部模型')
    expect(toast.error).toHaveBeenCalledTimes(1)
    const shown = String(vi.mocked(toast.error).mock.calls[0][0])
    expect(shown).toContain('Incorrect API key provided: sk-••••a8f0')
    expect(shown).not.toContain(wrongKey)
    expect(consoleLines.join('\n')).not.toContain(wrongKey)
    expect(wrapper!.text()).toContain('已选择模型')
  })

  it('warns and stays on the selected models when the provider lists none', async () => {
    emulator.script({ family: 'openai', kind: 'models', models: [] })
    await openPanel(EMULATOR_KEY)
    await click('获取全部模型')
    expect(toast.warning).toHaveBeenCalledWith('未获取到任何模型，请检查API配置或手动添加模型')
    expect(consoleLines).toContain('not get models')
    expect(wrapper!.text()).toContain('已选择模型')
  })

  it('offers no fetch without a key', async () => {
    await openPanel('')
    expect(button('获取全部模型').disabled).toBe(true)
  })

  it('adds every model not yet selected, then says that all are added', async () => {
    emulator.script({ family: 'openai', kind: 'models', models: ['a', 'b', 'c'], times: 2 })
    const { models, key } = await openPanel(EMULATOR_KEY, ['b'])
    await click('获取全部模型')
    expect(wrapper!.findAll('.model-item').map((item) => item.text())).toEqual(['a添加', 'b已添加', 'c添加'])
    await click('一键添加全部')
    expect(toast.success).toHaveBeenLastCalledWith('已成功添加 2 个模型')
    expect(models.getProviderSelectedModels(key)).toEqual(['b', 'a', 'c'])
    expect(wrapper!.text()).toContain('已选择模型')

    await click('获取全部模型')
    await click('一键添加全部')
    expect(toast.info).toHaveBeenCalledWith('所有可用模型都已添加')
    expect(models.getProviderSelectedModels(key)).toEqual(['b', 'a', 'c'])
  })

  it('replaces the selection with every listed model; the default model becomes the first of them', async () => {
    emulator.script({ family: 'openai', kind: 'models', models: ['a', 'b', 'c'] })
    const { models, key } = await openPanel(EMULATOR_KEY, ['b', 'z'])
    models.setActiveModel('b', key)
    await click('获取全部模型')
    await click('一键替换全部')
    expect(models.getProviderSelectedModels(key)).toEqual(['a', 'b', 'c'])
    expect(models.model).toBe('a')
    expect(toast.success).toHaveBeenLastCalledWith('已成功替换为 3 个模型')
  })

  it('adds a model by hand, refuses a blank id and removes one', async () => {
    const { models, key } = await openPanel(EMULATOR_KEY, ['gpt-4o'])
    button('添加自定义模型').click()
    await settle()
    const field = document.querySelector<HTMLInputElement>('[data-slot="dialog-content"] input')!
    field.value = '  '
    field.dispatchEvent(new Event('input', { bubbles: true }))
    await settle()
    button('确定').click()
    await settle()
    expect(toast.warning).toHaveBeenCalledWith('模型名称不能为空')

    field.value = ' gpt-4o '
    field.dispatchEvent(new Event('input', { bubbles: true }))
    await settle()
    field.dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter', bubbles: true }))
    await settle()
    expect(toast.success).toHaveBeenLastCalledWith('自定义模型 gpt-4o 添加成功')
    expect(models.getProviderSelectedModels(key)).toEqual(['gpt-4o'])

    await wrapper!.get('[aria-label="移除 gpt-4o"]').trigger('click')
    expect(toast.success).toHaveBeenLastCalledWith('模型 gpt-4o 已从已选择列表移除')
    expect(models.getProviderSelectedModels(key)).toEqual([])
  })
})
