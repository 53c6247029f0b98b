/**
 * Markdown texts that reach across block boundaries in the ways a streaming parser can get wrong,
 * and a seeded splitter that cuts a text into pieces as a stream would deliver it.
 */
export const markdownSamples: Record<string, string> = {
  'paragraphs and headings': '# Title\n\nFirst paragraph\nwith a second line.\n\n## Part\n\nText after it.\n',
  'a heading mark that turns into text': 'para\n#x and more\n\n#\n\n# real heading\n',
  'setext headings': 'Title\n=====\n\nSub\n---\n\nplain\n',
  'ordered list continued after blank lines': '1. one\n\n2. two\n\n10. ten\n\n11) other list\n\nafter\n',
  'bullet lists and continuations': '- a\n- b\n\n  still b\n\n- c\n\n* other\n\nafter the list\n\n- - -\n',
  'nested lists': '- outer\n  - inner\n    1. deep\n- second\n\n3. starts at three\n4. four\n',
  'fenced code, open and closed': '```js\nconst a = 1\n```\n\ntext\n\n~~~\ntilde\n~~~\n\n```\nnot closed ```x\nstill code\n```\n\n```py\nopen at the end\n',
  'indented code': 'para\n\n    indented code\n    more\n\nafter\n',
  'tables': '| a | b |\n|---|:-:|\n| 1 | 2 |\nloose row\n\n| x |\n|---|\n| y |\n\nend\n',
  'block quotes with lazy lines': '> quoted\nlazy line\n\n> second\n>\n> > nested\n\nout\n',
  'raw html': '<div>\nblock <b>html</b>\n</div>\n\nword <em>inline</em> word\n\n<script>alert(1)</script>\n\n<img src=x onerror=alert(1)>\n',
  'reference definitions': '[a] and [b] and [c]\n\nmiddle\n\n# more\n\n[a]: https://a.example\n\n- [b]\n\n> [b]: https://b.example "title"\n',
  'footnotes': 'Text with a note[^1] and another[^two].\n\nmiddle\n\n# more\n\n[^1]: The note.\n\n[^two]: Second\n    continued.\n\nAfter.\n',
  'line endings CR LF': 'a\r\n\r\n# h\r\n- x\r\n- y\r\n\r\n```\r\ncode\r\n```\r\nend',
  'thematic breaks and emphasis': '***\n\n**bold** *em* ~~del~~ `code`\n\n___\n\n- * -\n',
  'links, images and autolinks': 'See [site](https://example.com "t"), <https://auto.example>, www.example.com and a@b.example.\n\n![pic](https://example.com/p.png "cap") ![bad](javascript:alert(1))\n',
  'task lists and Chinese text': '- [x] 完成的任务\n- [ ] 未完成\n\n中文段落，包含**粗体**和`代码`。\n',
  'hard breaks': 'line one  \nline two\\\nline three\n',
}

/** A small deterministic generator, so that a failing split can be replayed from its seed. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0
  return () => {
    state = (state + 0x6d2b79f5) >>> 0
    let mixed = Math.imul(state ^ (state >>> 15), 1 | state)
    mixed = (mixed + Math.imul(mixed ^ (mixed >>> 7), 61 | mixed)) ^ mixed
    return ((mixed ^ (mixed >>> 14)) >>> 0) / 4294967296
  }
}

/** The successive texts a stream shows when `text` arrives in pieces of 1 to `longest` characters. */
export function streamedPrefixes(text: string, seed: number, longest = 12): string[] {
  const random = seededRandom(seed)
  const prefixes: string[] = []
  let end = 0
  while (end < text.length) {
    end = Math.min(text.length, end + 1 + Math.floor(random() * longest))
    prefixes.push(text.slice(0, end))
  }
  return prefixes
}

/** Line starts, markers and fragments whose mixtures make block boundaries that are hard to call. */
const FRAGMENTS = [
  '- ', '* ', '1. ', '2) ', '10. ', '> ', '> - ', '```', '```js\n', '~~~', '# ', '#', '|', ' | ', '---', '===', '***',
  '    ', '    - ', '   ', ' ', '\t', 'word', 'text text', '**', '_', '`', '[a]', '[a]: /u', '[^1]', '[^1]: n', '<div>',
  '</div>', '<b>', '<!--', '-->', '\n', '\n', '\n', '\n\n', '\n\n', '\r\n', '- [ ] ', 'www.e.com', '\\', ':', '1', '0',
]

/** A random mixture of Markdown fragments, up to `longest` of them. */
export function randomMarkdown(random: () => number, longest = 40): string {
  let text = ''
  const count = 5 + Math.floor(random() * (longest - 5))
  for (let index = 0; index < count; index += 1) text += FRAGMENTS[Math.floor(random() * FRAGMENTS.length)]
  return text
}
