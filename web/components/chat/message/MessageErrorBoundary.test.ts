import { afterEach, describe, expect, test, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import MessageErrorBoundary from './MessageErrorBoundary'

afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

/** A view that draws its word, or throws once `failure` is set. */
const Fragile = defineComponent({
  props: { word: { type: String, required: true }, failure: { type: String, default: '' } },
  setup(props) {
    return () => {
      if (props.failure === 'throws') throw new RangeError('Maximum call stack size exceeded')
      return h('p', { class: 'word' }, props.word)
    }
  },
})

function mountTwoMessages() {
  const failure = ref('')
  const word = ref('first')
  const wrapper = mount(
    defineComponent({
      setup: () => () =>
        h('div', [
          h(MessageErrorBoundary, { text: () => 'broken text' }, { default: () => h(Fragile, { word: word.value, failure: failure.value }) }),
          h(MessageErrorBoundary, { text: () => 'other text' }, { default: () => h(Fragile, { word: word.value }) }),
        ]),
    }),
    { attachTo: document.body },
  )
  return { wrapper, failure, word }
}

describe('MessageErrorBoundary', () => {
  test('a message that throws when updated shows its text under the notice; the others go on', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { wrapper, failure, word } = mountTwoMessages()
    expect(wrapper.findAll('.word').map((node) => node.text())).toEqual(['first', 'first'])

    failure.value = 'throws'
    await nextTick()
    await nextTick()
    expect(wrapper.get('.markdown-error-notice').text()).toBe('Markdown 渲染失败')
    expect(wrapper.get('.markdown-error-text').text()).toBe('broken text')
    expect(error).toHaveBeenCalledWith('Markdown 渲染失败:', expect.anything())

    word.value = 'second'
    await nextTick()
    await nextTick()
    expect(wrapper.findAll('.word').map((node) => node.text())).toEqual(['second'])
  })

  test('a message that throws when first drawn shows its text from the start', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const wrapper = mount(
      defineComponent({
        setup: () => () =>
          h('div', [
            h(MessageErrorBoundary, { text: () => 'broken text' }, { default: () => h(Fragile, { word: 'x', failure: 'throws' }) }),
            h(MessageErrorBoundary, { text: () => 'fine' }, { default: () => h(Fragile, { word: 'fine' }) }),
          ]),
      }),
      { attachTo: document.body },
    )
    await nextTick()
    expect(wrapper.get('.markdown-error-text').text()).toBe('broken text')
    expect(wrapper.get('.word').text()).toBe('fine')
  })
})
