import { afterEach, describe, expect, test, vi } from 'vitest'
import { defineComponent } from 'vue'
import { mount } from '@vue/test-utils'
import { MAX_NESTING_DEPTH, TOO_DEEP_CLASS } from './nodes'
import { clearParseCache } from './parseCache'
import { isCostlyToParse } from './parseCost'
import { useMarkdownRenderer } from './renderMarkdown'
import { splitSections } from './sections'
import { freshMarkup, mountRendered, mountView, normalisedMarkup } from './testing/mountMarkdown'
import { markdownSamples, seededRandom } from './testing/markdownSamples'

afterEach(() => {
  vi.restoreAllMocks()
  clearParseCache()
  document.body.innerHTML = ''
})

/** Waits until every section of a long text has had its turn to be parsed. */
async function allSectionsParsed(): Promise<void> {
  for (let round = 0; round < 200; round += 1) await new Promise((resolve) => setTimeout(resolve, 0))
}

// Samples whose constructs reach across blank lines at the first column (definitions, raw HTML) are left out:
// sections do not promise to keep those.
const sectionSafeSamples = Object.entries(markdownSamples).filter(([name]) => !['reference definitions', 'footnotes', 'raw html'].includes(name))
const mixedText = (repeats: number) => sectionSafeSamples.map(([, text]) => text).join('\n\n').repeat(repeats)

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
      await allSectionsParsed()
      expect(wrapper.get('.markdown-plain').element.textContent).toBe(text)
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

describe('splitSections', () => {
  test('each section parses alone as it does within the whole text', () => {
    const text = mixedText(3)
    const sections = splitSections(text, 40)
    expect(sections.length).toBeGreaterThan(10)
    expect(sections.map((section) => text.slice(section.start, section.end)).join('')).toBe(text)
    const joined = sections.map((section) => freshMarkup(text.slice(section.start, section.end))).join('')
    expect(joined).toBe(freshMarkup(text))
  })

  test('a fenced code block is never cut, even across blank lines and lines at the first column', () => {
    const text = 'intro\n\n```\ncode\n\nnot a cut\n\n~~~\nstill code\n```\n\nafter\n'
    const sections = splitSections(text, 1)
    expect(sections.map((section) => text.slice(section.start, section.end))).toEqual(['intro\n\n', '```\ncode\n\nnot a cut\n\n~~~\nstill code\n```\n\n', 'after\n'])
  })

  test('the sections of a growing text, read on from the last ones, are those of the whole text', () => {
    const text = mixedText(2)
    const random = seededRandom(7)
    let sections = splitSections('', 60)
    for (let end = 0; end < text.length; end = Math.min(text.length, end + 1 + Math.floor(random() * 80))) {
      sections = splitSections(text.slice(0, end), 60, sections)
      expect(sections).toEqual(splitSections(text.slice(0, end), 60))
    }
  })
})

// Parsing long texts in the test page is slow on a busy machine.
describe('a long text', { timeout: 60_000 }, () => {
  test('finished, it is drawn section by section and ends as a fresh render', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const text = mixedText(10)
    expect(text.length).toBeGreaterThan(8 * 1024)
    const wrapper = mountView({ text })
    await allSectionsParsed()
    expect(normalisedMarkup(wrapper.element)).toBe(freshMarkup(text))
  })

  test('streamed in large pieces, it ends as a fresh render', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const text = mixedText(16)
    const wrapper = mountView({ text: '', growing: true, fade: true })
    // The first piece alone is longer than a section may be: the view draws by sections from then on.
    for (let end = 13_000; end < text.length + 3000; end += 3000) await wrapper.setProps({ text: text.slice(0, end) })
    await wrapper.setProps({ growing: false, fade: false })
    await allSectionsParsed()
    expect(normalisedMarkup(wrapper.element)).toBe(freshMarkup(text))
  })

  test('one block longer than a section may be is shown whole as plain text, piece by piece', async () => {
    const text = '# A heading\n\n' + 'Some words.\n\n'.repeat(500) + 'word '.repeat(10_000)
    const wrapper = mountView({ text, growing: true })
    expect(wrapper.get('h1').text()).toBe('A heading')
    expect(wrapper.findAll('.markdown-plain-piece').length).toBeGreaterThan(1)
    const plain = wrapper.get('.markdown-plain').element.textContent!
    expect(plain.endsWith('word '.repeat(10_000))).toBe(true)
    for (const grown of ['word '.repeat(10_001), 'word '.repeat(12_000) + '\n\n']) {
      await wrapper.setProps({ text: text.replace('word '.repeat(10_000), grown) })
      expect(wrapper.get('.markdown-plain').element.textContent!.endsWith(grown)).toBe(true)
    }
  })
})

describe('the syntax trees of finished texts are cached', () => {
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
