import { afterEach, describe, expect, test, vi } from 'vitest'
import { useMarkdownRenderer } from './renderMarkdown'
import { mountRendered } from './testing/mountMarkdown'

afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

/** Unknown node types are expected to warn; the tests that care read the warnings themselves. */
function silenceWarnings() {
  return vi.spyOn(console, 'warn').mockImplementation(() => {})
}

describe('renderMarkdown: element kinds', () => {
  test.each([
    ['an empty text', '', ''],
    ['white space alone', '   \n\t\n ', ''],
    ['headings by depth', '# one\n\n###### six', '<h1>one</h1><h6>six</h6>'],
    ['inline styles', 'a **b** *c* ~~d~~', '<p>a <strong>b</strong> <em>c</em> <del>d</del></p>'],
    ['a block quote', '> quoted', '<blockquote><p>quoted</p></blockquote>'],
    ['a tight list keeps its paragraphs', '- a\n- b', '<ul><li><p>a</p></li><li><p>b</p></li></ul>'],
    ['a loose list', '- a\n\n- b', '<ul><li><p>a</p></li><li><p>b</p></li></ul>'],
    ['an ordered list from 1 has no start', '1. a\n2. b', '<ol><li><p>a</p></li><li><p>b</p></li></ol>'],
    ['an ordered list from 3', '3. a\n4. b', '<ol start="3"><li><p>a</p></li><li><p>b</p></li></ol>'],
    ['an ordered list from 0', '0. a', '<ol start="0"><li><p>a</p></li></ol>'],
    ['a thematic break', 'a\n\n---\n\nb', '<p>a</p><hr><p>b</p>'],
    ['a hard break', 'a  \nb', '<p>a<br>b</p>'],
    ['a checked task shows no check box', '- [x] done', '<ul><li><p>done</p></li></ul>'],
    [
      'a table, in a box of its own: the header row is a body row of plain cells, alignment ignored',
      '| a | b |\n|:--|--:|\n| 1 | 2 |',
      '<div class="markdown-table"><table><tbody><tr><td>a</td><td>b</td></tr><tr><td>1</td><td>2</td></tr></tbody></table></div>',
    ],
    ['inline code', 'use `a < b`', '<p>use <code class="inline-code">a &lt; b</code></p>'],
    ['inline tags vanish, their words stay', 'a <b>bold</b> <i>c</i>', '<p>a bold c</p>'],
    ['a block of HTML renders nothing', '<div>\nblock\n</div>\n\nafter', '<p>after</p>'],
    ['a reference link renders its text', '[ref] here\n\n[ref]: https://example.com', '<p>ref here</p>'],
    ['a reference image renders nothing', '![pic][ref]\n\n[ref]: https://example.com/p.png', '<p></p>'],
    ['a footnote renders its definition where it stands', 'note[^1]\n\n[^1]: the note', '<p>note</p><p>the note</p>'],
  ])('%s', (_name, text, markup) => {
    silenceWarnings()
    expect(mountRendered(text).element.innerHTML).toBe(markup)
  })

  test('an unknown node type warns with its type and renders its children', () => {
    const warn = silenceWarnings()
    expect(mountRendered('[ref] here\n\n[ref]: https://example.com').text()).toBe('ref here')
    expect(warn).toHaveBeenCalledWith('未知的 Markdown 节点类型:', 'linkReference', expect.objectContaining({ type: 'linkReference' }))
    expect(warn).toHaveBeenCalledWith('未知的 Markdown 节点类型:', 'definition', expect.objectContaining({ type: 'definition' }))
  })
})

describe('renderMarkdown: raw HTML never becomes markup', () => {
  test('image error handlers and scripts yield no element and run nothing', async () => {
    silenceWarnings()
    const marker = window as unknown as { pwned?: number }
    const text = [
      '<img src="missing.png" onerror="window.pwned = 1">',
      '<script>window.pwned = 2</script>',
      'inline <img src=x onerror="window.pwned = 3"> and <script>window.pwned = 4</script> end',
      '<svg onload="window.pwned = 5"></svg>',
    ].join('\n\n')
    const wrapper = mountRendered(text)
    await new Promise((resolve) => setTimeout(resolve, 20))
    expect(wrapper.findAll('img, script, svg')).toHaveLength(0)
    // Text between two inline tags is text like any other: shown, never run.
    expect(wrapper.text()).toBe('inline  and window.pwned = 4 end')
    expect(marker.pwned).toBeUndefined()
  })
})

describe('renderMarkdown: links', () => {
  test.each([
    ['[a](https://example.com)', 'https://example.com'],
    ['[a](HTTP://EXAMPLE.COM)', 'HTTP://EXAMPLE.COM'],
    ['[a](mailto:me@example.com)', 'mailto:me@example.com'],
    ['<https://auto.example/x>', 'https://auto.example/x'],
    ['www.example.com', 'http://www.example.com'],
    ['[a](javascript:alert(1))', null],
    ['[a](JavaScript:alert(1))', null],
    ['[a](data:text/html,x)', null],
    ['[a](file:///etc/passwd)', null],
    ['[a](/settings)', null],
    ['[a](#/setting/api)', null],
    ['[a]()', null],
  ])('%s', (text, href) => {
    const wrapper = mountRendered(text)
    const links = wrapper.findAll('a')
    if (href === null) {
      expect(links).toHaveLength(0)
      expect(wrapper.text()).toBe('a')
      return
    }
    expect(links).toHaveLength(1)
    expect(links[0].attributes()).toMatchObject({
      href,
      class: 'markdown-link',
      target: '_blank',
      rel: 'noopener noreferrer',
    })
  })

  test('a link keeps its title and its styled content', () => {
    const link = mountRendered('[**bold** text](https://example.com "The title")').get('a')
    expect(link.attributes('title')).toBe('The title')
    expect(link.html()).toContain('<strong>bold</strong> text')
  })
})

describe('renderMarkdown: pictures', () => {
  test.each([
    ['![alt](https://example.com/p.png)', 'https://example.com/p.png', null],
    ['![alt](http://example.com/p.png)', 'http://example.com/p.png', null],
    ['![alt](data:image/png;base64,iVBORw0KGgo=)', 'data:image/png;base64,iVBORw0KGgo=', null],
    ['![alt](blob:http://localhost/0d6e)', 'blob:http://localhost/0d6e', null],
    ['![alt](javascript:alert(1))', null, 'alt'],
    ['![alt](data:text/html;base64,PHNjcmlwdD4=)', null, 'alt'],
    ['![](file:///etc/passwd)', null, 'file:///etc/passwd'],
    ['![alt](/local.png)', null, 'alt'],
  ])('%s', (text, src, shownText) => {
    const wrapper = mountRendered(text)
    const pictures = wrapper.findAll('img')
    if (src === null) {
      expect(pictures).toHaveLength(0)
      expect(wrapper.text()).toBe(shownText)
      return
    }
    expect(pictures).toHaveLength(1)
    expect(pictures[0].attributes('src')).toBe(src)
    expect(wrapper.find('.markdown-image-container.max-w-120').exists()).toBe(true)
    expect(wrapper.get('.image-caption').text()).toBe('alt')
  })

  test('a picture without a description has no caption and keeps its title', () => {
    const wrapper = mountRendered('![](https://example.com/p.png "A title")')
    expect(wrapper.find('.image-caption').exists()).toBe(false)
    expect(wrapper.get('img').attributes('title')).toBe('A title')
  })
})

describe('renderMarkdown: failure', () => {
  test('a failed render shows the notice and the whole text, escaped, under it', () => {
    const { processor } = useMarkdownRenderer()
    vi.spyOn(processor, 'parse').mockImplementation(() => {
      throw new Error('parser broke')
    })
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const text = 'Answer with <b>tags</b>\nand a second line'
    const wrapper = mountRendered(text)
    expect(wrapper.get('.markdown-error-notice').text()).toBe('Markdown 渲染失败')
    expect(wrapper.get('.markdown-error-text').element.textContent).toBe(text)
    expect(wrapper.find('b').exists()).toBe(false)
    expect(error).toHaveBeenCalledWith('Markdown 渲染失败:', expect.any(Error))
  })
})
