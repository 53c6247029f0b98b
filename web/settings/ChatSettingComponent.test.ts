import { beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { toast } from 'vue-sonner'
import { useSettingStore } from '@/stores/setting'
import ChatSettingComponent from './ChatSettingComponent.vue'
import { historyCountFromField, keptHistoryCountText } from './composables/historyCount'

vi.mock('vue-sonner', () => ({ toast: { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() } }))

beforeEach(() => {
  localStorage.clear()
  vi.mocked(toast.info).mockClear()
})

function mountedField() {
  const pinia = createPinia()
  setActivePinia(pinia)
  const settings = useSettingStore()
  const wrapper = mount(ChatSettingComponent, { global: { plugins: [pinia] } })
  return { settings, wrapper, field: wrapper.get('input[type="number"]') }
}

describe('the history count', () => {
  it.each([
    ['15', 15],
    ['-3', 0],
    ['', null],
    ['2.7', 2],
    ['abc', null],
    [8, 8],
  ])('stores %j as %j', (value, count) => {
    expect(historyCountFromField(value)).toBe(count)
  })

  it('is written from the field at once, never below 0', async () => {
    const { settings, wrapper, field } = mountedField()
    expect((field.element as HTMLInputElement).value).toBe('10')
    await field.setValue('15')
    expect(localStorage.getItem('setting/historyMsgCount')).toBe('15')
    await field.setValue('-3')
    expect(settings.historyMsgCount).toBe(0)
    await field.trigger('blur')
    expect((field.element as HTMLInputElement).value).toBe('0')
    expect(toast.info).not.toHaveBeenCalled()
    wrapper.unmount()
  })

  it.each([
    ['the default', null, 10],
    ['a stored count', '15', 15],
    ['no limit', '0', 0],
  ])('keeps %s when the field is emptied and left, and says so', async (_case, stored, kept) => {
    if (stored !== null) localStorage.setItem('setting/historyMsgCount', stored)
    const { settings, wrapper, field } = mountedField()
    await field.setValue('')
    expect(settings.historyMsgCount).toBe(kept)
    await field.trigger('blur')
    expect(localStorage.getItem('setting/historyMsgCount')).toBe(String(kept))
    expect((field.element as HTMLInputElement).value).toBe(String(kept))
    expect(toast.info).toHaveBeenCalledWith(keptHistoryCountText(kept))
    wrapper.unmount()
  })
})
