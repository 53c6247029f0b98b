import { afterEach, describe, expect, test, vi } from 'vitest'
import { defineComponent } from 'vue'
import { mount } from '@vue/test-utils'
import { MAX_NESTING_DEPTH, PARAGRAPH_PIECE_CLASS, TOO_DEEP_CLASS } from './nodes'
import { clearParseCache } from './parseCache'
import { isCostlyToParse } from './parseCost'
import { useMarkdownRenderer } from './renderMarkdown'
import { PENDING_CLASS, PLAIN_CLASS } from './MarkdownView'
import { freshMarkup, mountRendered, mountView, normalisedMarkup } from './testing/mountMarkdown'
import { markdownSamples } from './testing/markdownSamples'

afterEach(() => {
  vi.restoreAllMocks()
  clearParseCache()
  document.body.innerHTML = ''
})

/** Waits until a long text has been read to its end, a slice per task. */
async function allSlicesRead(): Promise<void> {
  for (let round = 0; round < 400 && document.querySelector(`.${PENDING_CLASS}`); round += 1) await new Promise((resolve) => setTimeout(resolve, 0))
  for (let round = 0; round < 50; round += 1) await new Promise((resolve) => setTimeout(resolve, 0))
}

const mixedText = (repeats: number) => Object.values(markdownSamples).join('\n\n').repeat(repeats)

describe('nesting is capped', () => {
  test(`quotes nested deeper than ${MAX_NESTING_DEPTH} levels show the deeper part as text`, () => {
    const wrapper = mountRendered(`${'> '.repeat(30)}deep words`)
    expect(wrapper.findAll('blockquote')).toHaveLength(MAX_NESTING_DEPTH + 1)
    expect(wrapper.get(`.${TOO_DEEP_CLASS}`).text()).toBe('deep words')
  })

  test('emphasis nested deeply shows its innermost words as text', () => {
    const depth = 40
    const wrapper = mountRendered(`${'*a '.repeat(depth)}core${' b*'.repeat(depth)}`)
    expect(wrapper.findAll('em').length).toBeLessThanOrEqual(MAX_NESTING_DEPTH)
    expect(wrapper.text()).toContain('core')
  })

  test.each([
    ['quotes nested 3,000 deep', `${'>'.repeat(3000)} deep`],
    ['lists nested 250 deep', Array.from({ length: 250 }, (_, depth) => `${'  '.repeat(depth)}- item ${depth}`).join('\n')],
    ['*_ 4,000 times', '*_'.repeat(4000)],
  ])('%s: drawn as plain text, all of it, without parsing', async (_name, text) => {
    const parse = vi.spyOn(useMarkdownRenderer().processor, 'parse')
    for (const growing of [false, true]) {
      const wrapper = mountView({ text, growing })
      await allSlicesRead()
      expect(wrapper.get(`.${PLAIN_CLASS}`).element.textContent).toBe(text)
      wrapper.unmount()
    }
    expect(parse).not.toHaveBeenCalled()
  })
})

describe('isCostlyToParse', () => {
  test.each([
    ['quotes 40 deep on one line', true, '>'.repeat(40) + ' a'],
    ['quotes 10 deep', false, '> '.repeat(10) + 'a'],
    ['a list item indented 40 columns', true, ' '.repeat(40) + '- a'],
    ['code indented 40 columns', false, '```\n' + ' '.repeat(40) + 'return a\n```'],
    ['a list nested 5 deep', false, Array.from({ length: 5 }, (_, depth) => `${'  '.repeat(depth)}- item`).join('\n')],
    ['2,000 emphasis marks', true, '*_'.repeat(1000)],
    ['a paragraph with 100 bold words', false, 'a **b** '.repeat(100)],
  ])('%s: %s', (_name, costly, text) => {
    expect(isCostlyToParse(text)).toBe(costly)
  })
})

// Parsing long texts in the test page is slow on a busy machine.
describe('a long text', { timeout: 60_000 }, () => {
  test('finished, it is read in slices and ends as a fresh render', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const text = mixedText(40)
    expect(text.length).toBeGreaterThan(40 * 1024)
    const wrapper = mountView({ text })
    await allSlicesRead()
    expect(normalisedMarkup(wrapper.element)).toBe(freshMarkup(text))
  })

  test('streamed in large pieces, it ends as a fresh render', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const text = mixedText(16)
    const wrapper = mountView({ text: '', growing: true, fade: true })
    for (let end = 13_000; end < text.length + 3000; end += 3000) await wrapper.setProps({ text: text.slice(0, end) })
    await wrapper.setProps({ growing: false, fade: false })
    await allSlicesRead()
    expect(normalisedMarkup(wrapper.element)).toBe(freshMarkup(text))
  })

  test('one block longer than a window is drawn as Markdown, as it grows and once finished', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const text = '# A heading\n\n' + 'Some words.\n\n'.repeat(500) + '```js\n' + 'const cup = 1\n'.repeat(3000)
    const wrapper = mountView({ text, growing: true })
    await allSlicesRead()
    expect(wrapper.get('h1').text()).toBe('A heading')
    expect(wrapper.get('.language-label').text()).toBe('js')
    await wrapper.setProps({ text: text + 'const last = 2\n```\n', growing: false })
    await allSlicesRead()
    expect(normalisedMarkup(wrapper.element)).toBe(freshMarkup(text + 'const last = 2\n```\n'))
  })
})

describe('a huge paragraph', { timeout: 60_000 }, () => {
  test('is drawn as one paragraph in pieces, as it grows and once finished, whose text is its text', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const text = 'Intro.\n\n' + ('steep the leaves in water just off the boil and wait '.repeat(20) + 'the **leaves** ').repeat(100)
    const wrapper = mountView({ text: text.slice(0, 60_000), growing: true })
    await allSlicesRead()
    await wrapper.setProps({ text, growing: false })
    await allSlicesRead()
    const paragraphs = wrapper.findAll('p')
    expect(paragraphs).toHaveLength(2)
    expect(paragraphs[1].findAll(`.${PARAGRAPH_PIECE_CLASS}`).length).toBeGreaterThan(10)
    expect(paragraphs[1].element.textContent).toBe(mountRendered(text).findAll('p')[1].element.textContent)
    expect(paragraphs[1].findAll('strong')).toHaveLength(100)
  })
})

describe('the blocks of finished texts are cached', () => {
  test('a finished answer drawn again is not parsed again', () => {
    // Keeps the shared renderer alive between the two views, as the rest of the list does in the page.
    const keeper = mount(defineComponent({ setup: () => (useMarkdownRenderer(), () => null) }))
    const parse = vi.spyOn(useMarkdownRenderer().processor, 'parse')
    const text = '# Title\n\nSome **bold** text.\n'
    const first = mountView({ text })
    first.unmount()
    const second = mountView({ text })
    expect(second.get('h1').text()).toBe('Title')
    expect(parse).toHaveBeenCalledTimes(1)
    keeper.unmount()
  })
})
