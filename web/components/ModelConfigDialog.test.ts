import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, test } from 'vitest'
import { defineComponent, nextTick } from 'vue'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import ModelConfigDialog from './ModelConfigDialog.vue'

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

async function openDialog(): Promise<{ router: Router; changes: boolean[] }> {
  const Empty = defineComponent({ template: '<div />' })
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', component: Empty },
      { path: '/setting/:tab', component: Empty },
    ],
  })
  await router.push('/')
  const changes: boolean[] = []
  wrapper = mount(ModelConfigDialog, {
    props: { open: true, 'onUpdate:open': (value: boolean) => changes.push(value) },
    global: { plugins: [router] },
    attachTo: document.body,
  })
  await nextTick()
  return { router, changes }
}

function buttonNamed(text: string): HTMLButtonElement {
  const button = [...document.body.querySelectorAll('button')].find((candidate) => candidate.textContent?.trim() === text)
  if (!button) throw new Error(`no button "${text}"`)
  return button
}

async function settle(router: Router): Promise<void> {
  await nextTick()
  await router.isReady()
  await new Promise((resolve) => setTimeout(resolve, 0))
}

describe('ModelConfigDialog', () => {
  test('shows the title, the question and both choices on the dialog primitives', async () => {
    await openDialog()
    const content = document.body.querySelector('[data-slot="dialog-content"]')
    expect(content?.querySelector('[data-slot="dialog-title"]')?.textContent).toBe('没有可用的模型')
    expect(content?.querySelector('[data-slot="dialog-description"]')?.textContent).toBe(
      '您还没有配置任何可用的模型。是否现在去配置模型？',
    )
    expect(content?.classList).toContain('sm:max-w-[425px]')
    expect(buttonNamed('稍后配置').classList).toContain('bg-background')
    expect(buttonNamed('去配置').classList).toContain('bg-primary')
  })

  test('"稍后配置" only closes the dialog', async () => {
    const { router, changes } = await openDialog()
    buttonNamed('稍后配置').click()
    await settle(router)
    expect(changes).toEqual([false])
    expect(router.currentRoute.value.fullPath).toBe('/')
  })

  test('"去配置" closes the dialog and shows the model settings', async () => {
    const { router, changes } = await openDialog()
    buttonNamed('去配置').click()
    await settle(router)
    expect(changes).toEqual([false])
    expect(router.currentRoute.value.fullPath).toBe('/setting/api')
  })

  test('the close control reports false', async () => {
    const { router, changes } = await openDialog()
    buttonNamed('Close').click()
    await settle(router)
    expect(changes).toEqual([false])
    expect(router.currentRoute.value.fullPath).toBe('/')
  })
})
