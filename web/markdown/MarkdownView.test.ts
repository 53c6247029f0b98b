import { afterEach, describe, expect, test, vi } from 'vitest'
import { useMarkdownRenderer } from './renderMarkdown'
import { freshMarkup, mountView, normalisedMarkup } from './testing/mountMarkdown'
import { markdownDocument, markdownSamples, seededRandom, streamedPieces, streamedPrefixes } from './testing/markdownSamples'
import { PENDING_CLASS } from './MarkdownView'

afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

const paragraphs = (count: number, from = 0) =>
  Array.from({ length: count }, (_, index) => `Paragraph ${from + index} with **some** words.\n\n`).join('')

describe('MarkdownView while a text streams in', () => {
  test.each(Object.entries(markdownSamples))('%s: fed in random pieces, ends exactly as a fresh render', async (_name, text) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    for (const seed of [11, 12, 13]) {
      const wrapper = mountView({ text: '', growing: true, fade: true })
      for (const prefix of streamedPrefixes(text, seed)) await wrapper.setProps({ text: prefix })
      await wrapper.setProps({ growing: false, fade: false })
      expect(normalisedMarkup(wrapper.element), `seed ${seed}`).toBe(freshMarkup(text))
      wrapper.unmount()
    }
  })

  test('a long text split into many groups of blocks also ends as a fresh render', async () => {
    const text = paragraphs(150) + '```js\nconst a = 1\n```\n\n' + paragraphs(30, 150)
    const wrapper = mountView({ text: '', growing: true, fade: true })
    for (const prefix of streamedPrefixes(text, 5, 60)) await wrapper.setProps({ text: prefix })
    await wrapper.setProps({ growing: false, fade: false })
    expect(normalisedMarkup(wrapper.element)).toBe(freshMarkup(text))
  })

  test('the first paragraph keeps its element while later blocks stream in', async () => {
    const wrapper = mountView({ text: 'First paragraph.\n\nSec', growing: true, fade: true })
    const first = wrapper.element.querySelector('p')
    await wrapper.setProps({ text: 'First paragraph.\n\nSecond paragraph.\n\n# A heading\n\n' + paragraphs(80) })
    await wrapper.setProps({ text: 'First paragraph.\n\nSecond paragraph.\n\n# A heading\n\n' + paragraphs(81) })
    expect(wrapper.element.querySelector('p')).toBe(first)
    expect(first?.textContent).toBe('First paragraph.')
  })

  test('a fence still open mid-stream already renders as a code block', async () => {
    const wrapper = mountView({ text: 'Intro\n\n```py\ndef f():\n    return 1', growing: true })
    expect(wrapper.get('.code-block-container .language-label').text()).toBe('py')
    expect(wrapper.get('pre code').text()).toBe('def f():\n    return 1')
  })

  test('new top-level elements carry the fade-in class only while fading', async () => {
    const wrapper = mountView({ text: 'One\n\n- two', growing: true, fade: true })
    const topLevel = () => Array.from((wrapper.element as Element).querySelectorAll('.markdown-group > *'))
    expect(topLevel().map((element) => element.className)).toEqual(['content-chunk-fade-in', 'content-chunk-fade-in'])
    await wrapper.setProps({ fade: false, growing: false })
    expect(topLevel().map((element) => element.className)).toEqual(['', ''])
  })

  test('a block that changes its kind gets a new element', async () => {
    const wrapper = mountView({ text: 'Title', growing: true, fade: true })
    const block = () => wrapper.element.querySelector('.markdown-group > *')
    const paragraph = block()
    await wrapper.setProps({ text: 'Title\n===' })
    expect(block()?.tagName).toBe('H1')
    expect(block()).not.toBe(paragraph)
  })

  test('an edited text renders as the new text', async () => {
    const wrapper = mountView({ text: paragraphs(40) })
    await wrapper.setProps({ text: 'Replaced.\n\n' + paragraphs(3) })
    expect(normalisedMarkup(wrapper.element)).toBe(freshMarkup('Replaced.\n\n' + paragraphs(3)))
  })

  test('a failed render shows the notice with the text, and the next text renders again', async () => {
    const { processor } = useMarkdownRenderer()
    const parse = vi.spyOn(processor, 'parse').mockImplementation(() => {
      throw new Error('parser broke')
    })
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const wrapper = mountView({ text: 'Some <b>answer</b>', growing: true })
    expect(wrapper.get('.markdown-error-notice').text()).toBe('Markdown 渲染失败')
    expect(wrapper.get('.markdown-error-text').text()).toBe('Some <b>answer</b>')
    expect(error).toHaveBeenCalledWith('Markdown 渲染失败:', expect.any(Error))
    parse.mockRestore()
    await wrapper.setProps({ text: 'Some answer' })
    expect(normalisedMarkup(wrapper.element)).toBe('<p>"Some answer"</p>')
  })
})

describe('MarkdownView of a finished text', () => {
  const long = paragraphs(70) + '```py\nprint(1)\n```\n\n| a | b |\n| - | - |\n| 1 | 2 |\n'

  test.each([
    { name: 'drawn as it is stored', groups: 3, steps: [{ text: long }] },
    { name: 'edited', groups: 2, steps: [{ text: long }, { text: 'Edited.\n\n' + paragraphs(40) }] },
    {
      name: 'drawn again as it streams in once more',
      groups: 3,
      steps: [{ text: long }, { text: '', growing: true, fade: true }, ...streamedPrefixes(long, 7, 40).map((text) => ({ text })), { text: long, growing: false, fade: false }],
    },
  ])('$name: shows what a fresh render shows, in groups of blocks', async ({ steps, groups }) => {
    const [first, ...rest] = steps
    const wrapper = mountView(first)
    for (const step of rest) await wrapper.setProps(step)
    expect(normalisedMarkup(wrapper.element)).toBe(freshMarkup(steps[steps.length - 1].text))
    expect(wrapper.findAll('.markdown-group')).toHaveLength(groups)
  })

  test('a failed render shows the notice with the text', () => {
    const { processor } = useMarkdownRenderer()
    vi.spyOn(processor, 'parse').mockImplementation(() => {
      throw new Error('parser broke')
    })
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const wrapper = mountView({ text: 'Stored *answer*' })
    expect(wrapper.get('.markdown-error-text').text()).toBe('Stored *answer*')
  })
})

// The reference render parses each document whole, which takes seconds for the longest on a busy machine.
describe('MarkdownView draws any text as one parse of the whole text', { timeout: 180_000 }, () => {
  test.each([
    { kilobytes: 1, seed: 31 },
    { kilobytes: 8, seed: 32 },
    { kilobytes: 24, seed: 33 },
  ])('a generated document of $kilobytes KB (seed $seed), streamed in random pieces and opened stored', async ({ kilobytes, seed }) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const random = seededRandom(seed)
    const text = markdownDocument(random, kilobytes * 1024)
    const expected = freshMarkup(text)

    const streamed = mountView({ text: '', growing: true, fade: true })
    let prefix = ''
    for (const piece of streamedPieces(text, random, 20 + kilobytes * 10)) {
      prefix += piece
      await streamed.setProps({ text: prefix })
    }
    await streamed.setProps({ growing: false, fade: false })
    expect(normalisedMarkup(streamed.element), 'streamed').toBe(expected)
    streamed.unmount()

    const stored = mountView({ text })
    expect(normalisedMarkup(stored.element), 'stored').toBe(expected)
  })

  test('a long stored document is read in slices, never shown raw meanwhile, and ends as one parse of it', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const text = markdownDocument(seededRandom(34), 70 * 1024)
    const stored = mountView({ text })
    for (let round = 0; round < 2000 && stored.find(`.${PENDING_CLASS}`).exists(); round += 1) {
      expect(stored.text()).toBe('')
      await new Promise((resolve) => setTimeout(resolve, 0))
    }
    expect(normalisedMarkup(stored.element)).toBe(freshMarkup(text))
  })
})
