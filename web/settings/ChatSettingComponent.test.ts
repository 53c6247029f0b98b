import { beforeEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { useSettingStore } from '@/stores/setting'
import ChatSettingComponent from './ChatSettingComponent.vue'
import { historyCountFromField } from './composables/historyCount'

beforeEach(() => localStorage.clear())

describe('the history count', () => {
  it.each([
    ['15', 15],
    ['-3', 0],
    ['', 0],
    ['2.7', 2],
    ['abc', 0],
    [8, 8],
  ])('stores %j as %i', (value, count) => {
    expect(historyCountFromField(value)).toBe(count)
  })

  it('is written from the field at once, never below 0', async () => {
    const pinia = createPinia()
    setActivePinia(pinia)
    const settings = useSettingStore()
    const wrapper = mount(ChatSettingComponent, { global: { plugins: [pinia] } })
    const field = wrapper.get('input[type="number"]')
    expect((field.element as HTMLInputElement).value).toBe('10')
    await field.setValue('15')
    expect(localStorage.getItem('setting/historyMsgCount')).toBe('15')
    await field.setValue('-3')
    expect(settings.historyMsgCount).toBe(0)
    await field.trigger('blur')
    expect((field.element as HTMLInputElement).value).toBe('0')
    wrapper.unmount()
  })
})
