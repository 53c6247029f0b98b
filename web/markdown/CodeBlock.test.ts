import { afterEach, describe, expect, test, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import CodeBlock from './CodeBlock.vue'
import { mountRendered, mountView } from './testing/mountMarkdown'
import { highlightCode } from './highlight'
import { PIECEWISE_FROM } from './useCodeHighlight'

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('code blocks: labels and highlighting', () => {
  test.each([
    { fence: '```\nplain words\n```', label: null, highlighted: false },
    { fence: '```foo\nx = 1\n```', label: 'foo', highlighted: false },
    { fence: '```js\nconst a = 1\n```', label: 'js', highlighted: true },
    { fence: '```JavaScript\nconst a = 1\n```', label: 'JavaScript', highlighted: true },
    { fence: '~~~python extra words\ndef f(): pass\n~~~', label: 'python', highlighted: true },
    // Aliases and grammars outside the most common set resolve too.
    { fence: '```rs\nfn main() {}\n```', label: 'rs', highlighted: true },
    { fence: '```html\n<p class="a">x</p>\n```', label: 'html', highlighted: true },
    { fence: '```sh\necho "$HOME"\n```', label: 'sh', highlighted: true },
    { fence: '```wasm\n(module (func $f))\n```', label: 'wasm', highlighted: true },
  ])('$fence', ({ fence, label, highlighted }) => {
    const wrapper = mountRendered(fence)
    const block = wrapper.get('.code-block-container')
    expect(block.find('pre.hljs > code').exists()).toBe(true)
    if (label === null) {
      expect(block.find('.code-header').exists()).toBe(false)
      expect(block.get('.copy-button').classes()).toContain('standalone')
    } else {
      expect(block.get('.code-header .language-label').text()).toBe(label)
      expect(block.get('.code-header .copy-button').classes()).not.toContain('standalone')
    }
    expect(block.find('code [class^="hljs-"]').exists()).toBe(highlighted)
  })

  test('code that looks like markup is escaped text', () => {
    const code = mountRendered('```html\n<img src=x onerror="alert(1)"><script>alert(2)</script>\n```').get('pre code')
    expect(code.element.textContent).toBe('<img src=x onerror="alert(1)"><script>alert(2)</script>')
    expect(code.findAll('img, script')).toHaveLength(0)
  })

  test('a fence with no code renders an empty block', () => {
    expect(mountRendered('```js\n```').get('pre code').element.innerHTML).toBe('')
  })

  test('growing code shows every character and is highlighted again after a few updates, and fully once settled', async () => {
    const wrapper = mount(CodeBlock, { props: { code: 'const a', language: 'js', live: true } })
    const code = () => wrapper.get('pre code')
    // While characters wait for the next highlight, the markup sits in a plain span before them.
    const waitingText = () =>
      code().find(':scope > span:not([class])').exists() ? (code().element.lastChild?.textContent ?? undefined) : undefined
    expect(code().find('.hljs-keyword').exists()).toBe(true)
    let text = 'const a'
    const waiting: (string | undefined)[] = []
    for (let update = 1; update <= 8; update += 1) {
      text += ` = ${update}\nlet b${update}`
      await wrapper.setProps({ code: text })
      expect(code().text()).toBe(text)
      waiting.push(waitingText())
    }
    // Seven updates only add plain text after the markup; the eighth highlights everything again.
    expect(waiting.slice(0, 7).map((tail) => tail?.length)).toEqual([11, 22, 33, 44, 55, 66, 77])
    expect(waiting[7]).toBeUndefined()
    text += ' = 9'
    await wrapper.setProps({ code: text })
    expect(waitingText()).toBe(' = 9')
    await wrapper.setProps({ live: false })
    expect(waitingText()).toBeUndefined()
    expect(code().element.innerHTML).toBe(mount(CodeBlock, { props: { code: text, language: 'js' } }).get('pre code').element.innerHTML)
  })

  test('a failed highlight warns and falls back to plain code', async () => {
    const hljs = (await import('highlight.js')).default
    const original = hljs.highlight.bind(hljs)
    type HighlightOptions = { language: string; ignoreIllegals?: boolean }
    vi.spyOn(hljs, 'highlight').mockImplementation(((code: string, options: HighlightOptions) => {
      if (options.language !== 'plaintext') throw new Error('grammar broke')
      return original(code, options)
    }) as typeof hljs.highlight)
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const code = mount(CodeBlock, { props: { code: 'const a = 1', language: 'js' } }).get('pre code')
    expect(code.text()).toBe('const a = 1')
    expect(code.find('.hljs-keyword').exists()).toBe(false)
    expect(warn).toHaveBeenCalledWith('代码高亮失败:', expect.any(Error))
  })
})

describe('code blocks: the copy button', () => {
  function mountWithClipboard(write: () => Promise<void>) {
    const writeText = vi.spyOn(navigator.clipboard, 'writeText').mockImplementation(write)
    const wrapper = mount(CodeBlock, { props: { code: 'raw <code> & text', language: 'js' } })
    return { wrapper, writeText, label: () => wrapper.get('.copy-button').text() }
  }

  test('copies the raw code and says so until 2 s after the first of two presses', async () => {
    vi.useFakeTimers()
    const { wrapper, writeText, label } = mountWithClipboard(() => Promise.resolve())
    expect(label()).toBe('复制')
    await wrapper.get('.copy-button').trigger('click')
    await flushPromises()
    expect(writeText).toHaveBeenCalledWith('raw <code> & text')
    expect(label()).toBe('已复制')
    await vi.advanceTimersByTimeAsync(500)
    await wrapper.get('.copy-button').trigger('click')
    await flushPromises()
    await vi.advanceTimersByTimeAsync(1499)
    expect(label()).toBe('已复制')
    await vi.advanceTimersByTimeAsync(1)
    expect(label()).toBe('复制')
  })

  test('a failed write logs and changes nothing on screen', async () => {
    const { wrapper, label } = mountWithClipboard(() => Promise.reject(new Error('denied')))
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    await wrapper.get('.copy-button').trigger('click')
    await flushPromises()
    expect(label()).toBe('复制')
    expect(error).toHaveBeenCalledWith('复制失败:', expect.any(Error))
  })
})

describe('how far a code block was scrolled sideways', () => {
  test('is kept per message outside the view: drawn again, each block scrolls back where its reader left it', async () => {
    const text = 'Intro\n\n```js\nconst first = 1\n```\n\n```js\nconst second = 2\n```\n'
    const scrollers = (wrapper: ReturnType<typeof mountView>) => wrapper.findAll('pre.hljs').map((pre) => pre.element as HTMLElement)
    const first = mountView({ text, messageId: 'message-scrolled' })
    scrollers(first)[1].scrollLeft = 120
    await scrollers(first)[1].dispatchEvent(new Event('scroll'))
    first.unmount()

    const again = mountView({ text, messageId: 'message-scrolled' })
    expect(scrollers(again).map((pre) => pre.scrollLeft)).toEqual([0, 120])
    const other = mountView({ text, messageId: 'another-message' })
    expect(scrollers(other).map((pre) => pre.scrollLeft)).toEqual([0, 0])
  })
})

describe('a long code block', () => {
  const line = (index: number) => `    total_${index} = sum(cup.volume for cup in cups if cup.is_full())  # measured\n`
  const longCode = (lines: number, from = 0) => Array.from({ length: lines }, (_, index) => line(from + index)).join('')
  const pieceTexts = (wrapper: ReturnType<typeof mount>) => wrapper.findAll('pre code .code-piece').map((piece) => piece.element.textContent)
  const allHighlighted = async (wrapper: ReturnType<typeof mount>) => {
    for (let round = 0; round < 2000 && wrapper.findAll('.code-piece:not(:has(span))').length > 0; round += 1) await new Promise((resolve) => setTimeout(resolve, 0))
  }

  test('has its label and copy button from the first frame, is highlighted in slices, and copies the whole code', async () => {
    const code = longCode(600).trimEnd()
    expect(code.length).toBeGreaterThan(PIECEWISE_FROM)
    const writeText = vi.spyOn(navigator.clipboard, 'writeText').mockResolvedValue()
    const wrapper = mount(CodeBlock, { props: { code, language: 'python' } })
    expect(wrapper.get('.language-label').text()).toBe('python')
    expect(pieceTexts(wrapper).join('\n')).toBe(code)
    await allHighlighted(wrapper)
    // Drawn in pieces of lines, each closed by the end of its block: joined with line ends, they are the code.
    expect(pieceTexts(wrapper).length).toBeGreaterThan(1)
    expect(pieceTexts(wrapper).join('\n')).toBe(code)
    const pieceMarkup = wrapper.findAll('.code-piece').map((piece) => piece.element.innerHTML)
    expect(pieceMarkup.join('\n')).toBe(highlightCode(code, 'python'))
    await wrapper.get('.copy-button').trigger('click')
    expect(writeText).toHaveBeenCalledWith(code)
  })

  test('streamed, it keeps the pieces it highlighted and ends as the whole code highlighted', async () => {
    const code = longCode(900)
    const wrapper = mount(CodeBlock, { props: { code: code.slice(0, PIECEWISE_FROM + 100), language: 'python', live: true } })
    await allHighlighted(wrapper)
    const first = wrapper.get('.code-piece').element
    for (let end = PIECEWISE_FROM + 5000; end < code.length; end += 5000) {
      await wrapper.setProps({ code: code.slice(0, end) })
      expect(pieceTexts(wrapper).join('\n')).toBe(code.slice(0, end))
    }
    await wrapper.setProps({ code: code.trimEnd(), live: false })
    await allHighlighted(wrapper)
    expect(wrapper.get('.code-piece').element).toBe(first)
    expect(wrapper.findAll('.code-piece').map((piece) => piece.element.innerHTML).join('\n')).toBe(highlightCode(code.trimEnd(), 'python'))
  })
})
