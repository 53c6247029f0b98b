import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { toast } from 'vue-sonner'
import { TestKeyStorageBridge } from '@/bridge/testing'
import { useModelStore } from '@/stores/model'
import ApiSettingForm from './ApiSettingForm.vue'

vi.mock('vue-sonner', () => ({ toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() } }))

const KEY = 'sk-live-7f3a9c2e5b1d8f4a6c0e'

// Each test mounts the whole form with its menus and dialogs, which takes a while beside other test files.
vi.setConfig({ testTimeout: 30_000 })

let bridge: TestKeyStorageBridge
let pinia: Pinia
let wrapper: VueWrapper | undefined
let consoleLines: string[]

async function settle(): Promise<void> {
  for (let round = 0; round < 5; round += 1) await new Promise((resolve) => setTimeout(resolve, 0))
  await nextTick()
}

async function openForm() {
  const models = useModelStore(pinia)
  await models.initialize()
  wrapper = mount(ApiSettingForm, { global: { plugins: [pinia] }, attachTo: document.body })
  await settle()
  return models
}

function selectedRow(): string | undefined {
  return document.querySelector('.provider-item-selected')?.getAttribute('data-provider-key') ?? undefined
}

function row(key: string) {
  return wrapper!.get(`[data-provider-key="${key}"]`)
}

function button(text: string): HTMLButtonElement {
  const found = [...document.querySelectorAll('button')].find((candidate) => candidate.textContent?.trim() === text)
  if (!found) throw new Error(`no button "${text}"`)
  return found
}

function dialogInput(): HTMLInputElement {
  const input = document.querySelector<HTMLInputElement>('[data-slot="dialog-content"] input')
  if (!input) throw new Error('no dialog field')
  return input
}

async function type(input: HTMLInputElement, text: string): Promise<void> {
  input.value = text
  input.dispatchEvent(new Event('input', { bubbles: true }))
  await settle()
}

/** Types the text and leaves the field, as the user does who has finished typing. */
async function typeAndLeave(input: HTMLInputElement, text: string): Promise<void> {
  await type(input, text)
  input.dispatchEvent(new FocusEvent('blur'))
  await settle()
}

/** Opens the row's context menu and chooses an item, as a right click and a click do. */
async function chooseFromMenu(key: string, item: string): Promise<void> {
  row(key).element.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 40 }))
  await settle()
  const entry = [...document.querySelectorAll('[data-slot="context-menu-item"]')].find((element) => element.textContent?.includes(item))
  if (!entry) throw new Error(`no menu item "${item}"`)
  ;(entry as HTMLElement).click()
  await settle()
}

async function addCustomProvider(name: string): Promise<string> {
  button('添加供应商').click()
  await settle()
  await type(dialogInput(), name)
  button('创建').click()
  await settle()
  return selectedRow()!
}

/** A logged value as the console would show it, objects with all their fields. */
function consoleText(value: unknown): string {
  if (typeof value === 'string' || value instanceof Error) return String(value)
  return JSON.stringify(value) ?? String(value)
}

function everythingStored(): string {
  return Object.keys(localStorage).map((name) => `${name}=${localStorage.getItem(name)}`).join('\n')
}

beforeEach(() => {
  localStorage.clear()
  pinia = createPinia()
  setActivePinia(pinia)
  bridge = new TestKeyStorageBridge().install()
  consoleLines = []
  for (const level of ['log', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...values: unknown[]) => void consoleLines.push(values.map(consoleText).join(' ')))
  }
  for (const kind of ['success', 'info', 'warning', 'error'] as const) vi.mocked(toast[kind]).mockClear()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
  delete window.paldrixBridge
  vi.restoreAllMocks()
})

describe('choosing the provider to edit', () => {
  it('opens on the default pair\'s provider, else on the first record', async () => {
    await openForm()
    expect(selectedRow()).toBe('deepseek')
    wrapper!.unmount()

    localStorage.setItem('config/defaultModelProvider', 'anthropic')
    pinia = createPinia()
    await openForm()
    expect(selectedRow()).toBe('anthropic')
    expect(wrapper!.get('.provider-config h2').text()).toBe('Anthropic')
  })

  it('follows a new default provider and a click on a row', async () => {
    const models = await openForm()
    await row('openai').trigger('click')
    expect(selectedRow()).toBe('openai')
    models.setActiveModel('gemini-2.5-pro', 'gemini')
    await settle()
    expect(selectedRow()).toBe('gemini')
  })
})

describe('custom providers', () => {
  it('adds one with the trimmed name, refuses a blank name and selects the new record', async () => {
    const models = await openForm()
    button('添加供应商').click()
    await settle()
    await type(dialogInput(), '   ')
    button('创建').click()
    await settle()
    expect(toast.warning).toHaveBeenCalledWith('请输入供应商名称')
    expect(document.querySelector('[data-slot="dialog-content"]')).not.toBeNull()

    await type(dialogInput(), '  My Lab  ')
    button('创建').click()
    await settle()
    const key = selectedRow()!
    expect(key).toMatch(/^custom_My_Lab_[0-9a-f-]{36}$/)
    expect(models.getProvider(key)).toMatchObject({ displayName: 'My Lab', isActive: true, baseUrl: '', apiKey: '' })
    expect(toast.success).toHaveBeenCalledWith('供应商 My Lab 添加成功')
  })

  it('renames through the context menu with both toasts, and keeps the key where it was', async () => {
    const models = await openForm()
    const key = await addCustomProvider('Lab')
    await typeAndLeave(document.querySelector<HTMLInputElement>('#provider-api-key')!, KEY)
    await chooseFromMenu(key, '重命名')
    expect(dialogInput().value).toBe('Lab')
    await type(dialogInput(), ' Lab Two ')
    button('确定').click()
    await settle()

    expect(models.getProvider(key)?.displayName).toBe('Lab Two')
    expect(vi.mocked(toast.success).mock.calls.slice(-2)).toEqual([['供应商已重命名为 Lab Two'], ['重命名成功']])
    expect(bridge.keys.get(key)).toBe(KEY)
    expect(consoleLines.some((line) => line.includes('重命名供应商'))).toBe(true)
    expect(consoleLines.join('\n')).not.toContain(KEY)
    expect(everythingStored()).not.toContain(KEY)
  })

  it('deletes through the context menu: the key leaves the keyring and the selection moves to the first record', async () => {
    const models = await openForm()
    const key = await addCustomProvider('Lab')
    await typeAndLeave(document.querySelector<HTMLInputElement>('#provider-api-key')!, KEY)
    await chooseFromMenu(key, '删除供应商')

    expect(models.getProvider(key)).toBeUndefined()
    expect(bridge.keys.has(key)).toBe(false)
    expect(selectedRow()).toBe('deepseek')
    expect(toast.success).toHaveBeenLastCalledWith('供应商 Lab 已删除')
    expect(consoleLines.some((line) => line.includes('删除供应商'))).toBe(true)
    expect(consoleLines.join('\n')).not.toContain(KEY)
  })

  it('deleting another provider keeps the selection, and presets have no menu', async () => {
    await openForm()
    const first = await addCustomProvider('First')
    await addCustomProvider('Second')
    await row(first).trigger('click')
    const second = wrapper!.findAll('[data-provider-key^="custom_Second"]')[0].attributes('data-provider-key')!
    await chooseFromMenu(second, '删除供应商')
    expect(selectedRow()).toBe(first)

    row('openai').element.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))
    await settle()
    expect(document.querySelector('[data-slot="context-menu-item"]')).toBeNull()
  })
})

describe('the base URL', () => {
  async function customProviderField() {
    const models = await openForm()
    const key = await addCustomProvider('Lab')
    return { models, key, field: document.querySelector<HTMLInputElement>('#provider-base-url')! }
  }

  it('stores a valid http(s) address once the field is left, and shows the chat endpoint of the stored one', async () => {
    const { models, key, field } = await customProviderField()
    await type(field, 'http://127.0.0.1:8080/v1//')
    expect(models.getProvider(key)?.baseUrl).toBe('')
    expect(wrapper!.find('[data-endpoint]').exists()).toBe(false)
    field.dispatchEvent(new FocusEvent('blur'))
    await settle()
    expect(models.getProvider(key)?.baseUrl).toBe('http://127.0.0.1:8080/v1//')
    expect(wrapper!.get('[data-endpoint]').text()).toBe('Chat API 端点: http://127.0.0.1:8080/v1//chat/completions')
    await type(field, 'https://llm.example/v1/')
    expect(wrapper!.get('[data-endpoint]').text()).toBe('Chat API 端点: http://127.0.0.1:8080/v1//chat/completions')
    // A change made while the field is not focused (keys handed back to it after a click) is stored as it comes.
    field.dispatchEvent(new Event('change', { bubbles: true }))
    await settle()
    expect(models.getProvider(key)?.baseUrl).toBe('https://llm.example/v1/')
    expect(wrapper!.get('[data-endpoint]').text()).toBe('Chat API 端点: https://llm.example/v1/chat/completions')
  })

  it.each(['127.0.0.1:8080/v1', 'ftp://files.example/v1', 'javascript:alert(1)', 'http://'])(
    'refuses %j once the field is left, keeps it there to be mended and the old address in force',
    async (text) => {
      const { models, key, field } = await customProviderField()
      await typeAndLeave(field, 'http://127.0.0.1:8080/v1')
      await type(field, text)
      field.dispatchEvent(new Event('change', { bubbles: true }))
      await settle()
      expect(wrapper!.find('[data-base-url-error]').exists()).toBe(false)
      expect(toast.warning).not.toHaveBeenCalled()

      field.dispatchEvent(new FocusEvent('blur'))
      field.dispatchEvent(new FocusEvent('blur'))
      await settle()
      expect(toast.warning).toHaveBeenCalledExactlyOnceWith('请输入有效的URL地址（例如https://api.openai.com/v1）', {
        description: '未保存，已保留原地址',
      })
      expect(models.getProvider(key)?.baseUrl).toBe('http://127.0.0.1:8080/v1')
      expect(field.value).toBe(text)
      expect(wrapper!.find('[data-base-url-error]').exists()).toBe(true)
      expect(field.getAttribute('aria-invalid')).toBe('true')

      await typeAndLeave(field, 'http://127.0.0.1:9090/v1')
      expect(models.getProvider(key)?.baseUrl).toBe('http://127.0.0.1:9090/v1')
      expect(wrapper!.find('[data-base-url-error]').exists()).toBe(false)
    },
  )

  it('may be emptied', async () => {
    const { models, key, field } = await customProviderField()
    await typeAndLeave(field, 'http://127.0.0.1:8080/v1')
    await typeAndLeave(field, '')
    expect(models.getProvider(key)?.baseUrl).toBe('')
    expect(wrapper!.find('[data-endpoint]').exists()).toBe(false)
  })
})

describe('the API key', () => {
  it('goes to the keyring only, and is never shown back in full', async () => {
    await openForm()
    const key = await addCustomProvider('Lab')
    await typeAndLeave(document.querySelector<HTMLInputElement>('#provider-api-key')!, KEY)
    expect(bridge.keys.get(key)).toBe(KEY)
    expect(everythingStored()).not.toContain(KEY)

    // Opened again, the form says that a key is set without holding it.
    wrapper!.unmount()
    wrapper = mount(ApiSettingForm, { global: { plugins: [pinia] }, attachTo: document.body })
    await settle()
    await row(key).trigger('click')
    const field = document.querySelector<HTMLInputElement>('#provider-api-key')!
    expect(field.type).toBe('password')
    expect(field.value).toBe('')
    expect(field.placeholder).toBe('已设置 sk-••••6c0e，输入新密钥以替换')
    expect(document.body.innerHTML).not.toContain(KEY)
    expect(consoleLines.join('\n')).not.toContain(KEY)
  })

  it.each([
    ['leaving the field', (field: HTMLInputElement) => field.dispatchEvent(new FocusEvent('blur'))],
    ['Enter', (field: HTMLInputElement) => field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))],
    ['fetching the model list', () => button('获取全部模型').click()],
  ])('is stored whole, once, on %s; never a part of it while it is typed', async (_case, finish) => {
    const models = await openForm()
    const key = await addCustomProvider('Lab')
    const field = document.querySelector<HTMLInputElement>('#provider-api-key')!
    await typeAndLeave(document.querySelector<HTMLInputElement>('#provider-base-url')!, 'http://127.0.0.1:9/v1')
    // Leaving a field that was not typed into deletes nothing.
    field.dispatchEvent(new FocusEvent('blur'))
    const stores = () => bridge.sent.filter((sent) => sent.command !== 'plugin:key-storage|read').map((sent) => sent.args)
    for (let end = 1; end <= 'test-key'.length; end += 1) await type(field, 'test-key'.slice(0, end))
    expect(stores()).toEqual([])
    expect(models.getProvider(key)?.apiKey).toBe('')
    expect(button('获取全部模型').disabled).toBe(false)

    finish(field)
    await settle()
    expect(stores()).toEqual([{ provider: key, key: 'test-key' }])
    expect(bridge.keys.get(key)).toBe('test-key')
    // A listing started here fails against the closed port; it ends before the next test.
    await vi.waitFor(() => expect(document.querySelector('.animate-spin')).toBeNull(), { timeout: 20_000, interval: 100 })
  })

  it('is deleted when the typed key is emptied, or with "清除密钥"', async () => {
    const models = await openForm()
    await row('openai').trigger('click')
    const field = document.querySelector<HTMLInputElement>('#provider-api-key')!
    await typeAndLeave(field, KEY)
    await typeAndLeave(field, '')
    expect(bridge.keys.has('openai')).toBe(false)
    expect(models.getProvider('openai')?.apiKey).toBe('')

    // Choosing another provider stores what was typed for this one.
    await type(field, KEY)
    await row('deepseek').trigger('click')
    expect(bridge.keys.get('openai')).toBe(KEY)
    await row('openai').trigger('click')
    button('清除密钥').click()
    await settle()
    expect(bridge.keys.has('openai')).toBe(false)
    expect(field.placeholder).toBe('请输入 API 密钥')
  })
})

describe('enabling a provider', () => {
  it('refreshes its model list in the background and only logs a failure', async () => {
    const models = await openForm()
    models.updateProvider('deepseek', { baseUrl: 'http://127.0.0.1:9/v1', apiKey: KEY })
    await wrapper!.get('[role="switch"]').trigger('click')
    // Nothing listens on the port; the client gives up after its retries.
    await vi.waitFor(
      () => expect(consoleLines.some((line) => line.includes('Failed to update model list for deepseek on toggle:'))).toBe(true),
      { timeout: 20_000, interval: 100 },
    )
    expect(models.getProvider('deepseek')?.isActive).toBe(true)
    expect(toast.error).not.toHaveBeenCalled()
  })
})
