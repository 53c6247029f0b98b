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

const pick = <T>(random: () => number, items: readonly T[]): T => items[Math.floor(random() * items.length)]

/** The blocks a generated document is made of; each takes the generator and a running number. */
const DOCUMENT_BLOCKS: ((random: () => number, n: number) => string)[] = [
  (_random, n) => `# Heading ${n}\n\n`,
  (_random, n) => `Setext ${n}\n---\n\n`,
  (random, n) => `Words *em* and **strong** ${n}, \`code ${n}\`, [link](https://e.example/${n}) and [ref ${n % 7}][r${n % 7}]${pick(random, ['', '[^n1]', '[^n2]'])} 中文${n}。\n\n`,
  (random, n) => Array.from({ length: 2 + Math.floor(random() * 14) }, (_, item) => `${item + 1}. loose item ${n}.${item}\n\n`).join(''),
  (random, n) => Array.from({ length: 2 + Math.floor(random() * 5) }, (_, item) => `- tight ${n}.${item}\n`).join('') + '\n',
  (_random, n) => `- outer ${n}\n  - inner\n    1. deep [r1]\n- second\n\n`,
  (random, n) => `${pick(random, ['```js', '```', '~~~ a`b', '``` odd `tick', '````py title'])}\ncode ${n}\n\n![pic](https://e.example/p${n}.png)\n\n# not a heading\n${pick(random, ['```', '~~~', '````', '```'])}\n\n`,
  (_random, n) => `    indented code ${n}\n\n    more\n\n`,
  (_random, n) => `| a | b |\n| - | :-: |\n| ${n} | [r2] |\n\n`,
  (_random, n) => `> quote ${n}\nlazy\n>\n> > nested [^n1]\n\n`,
  (_random, n) => `<div>\nhtml ${n}\n</div>\n\n`,
  (_random, n) => `<!-- comment ${n}\n\n[r1]: https://not.example\n\n-->\n\n`,
  (_random, n) => `<pre>\npre ${n}\n\n![x](https://e.example/x.png)\n</pre>\n\n`,
  (_random, n) => `A span \`over\n\na blank\` line ${n}\n\n`,
  (_random, n) => `cr line ${n}\r\rafter a lone CR\r\r`,
  (_random, n) => `crlf ${n}\r\n\r\n`,
  () => '***\n\n',
  (_random, n) => `- [x] done ${n}\n- [ ] open\n\n`,
]

/** Blocks longer than the windows a long text is read in: one paragraph, a code block, a list, a table. */
const LONG_BLOCKS: ((random: () => number, n: number) => string)[] = [
  (random, n) => `Long paragraph ${n} [ref][r1] note[^n1] `.repeat(Math.floor(500 + random() * 500)) + '\n\n',
  (random, n) => '```js\n' + `const cup${n} = 1\n\n`.repeat(Math.floor(1200 + random() * 1000)) + '```\n\n',
  (random, n) => `- item ${n} with [r0]\n`.repeat(Math.floor(900 + random() * 200)) + '\n',
  (random, n) => '| a | b |\n| - | - |\n' + `| ${n} | [r2] |\n`.repeat(Math.floor(1300 + random() * 300)) + '\n',
]

/** Definitions that documents end with (and sometimes hold in their middle). */
const DOCUMENT_DEFINITIONS = ['[r0]: https://d.example/0', '[r1]: https://d.example/1 "t"', '[R2]: <https://d.example/2>', '[^n1]: A note.', '[^n2]: Another\n    note, continued.']

/**
 * A Markdown document of about `size` characters mixing every construct, with the cases that cross any cut: loose
 * lists, fences with odd info strings, HTML blocks and code spans over blank lines, lone CR line ends, and
 * definitions, most of them at the end. After each block, by the odds `longBlocks`, comes a block of 17 to 40 KB
 * (beyond `size`).
 */
export function markdownDocument(random: () => number, size: number, longBlocks = 0): string {
  let text = ''
  let long = 0
  for (let n = 0; text.length - long < size; n += 1) {
    text += pick(random, DOCUMENT_BLOCKS)(random, n)
    if (random() < 0.01) text += pick(random, DOCUMENT_DEFINITIONS) + '\n\n'
    if (longBlocks > 0 && random() < longBlocks) {
      const block = pick(random, LONG_BLOCKS)(random, n)
      text += block
      long += block.length
    }
  }
  return text + DOCUMENT_DEFINITIONS.filter(() => random() < 0.7).join('\n\n') + '\n'
}

/** `text` cut into pieces of 1 to `longest` characters, as a stream delivers it. */
export function streamedPieces(text: string, random: () => number, longest: number): string[] {
  const pieces: string[] = []
  for (let start = 0; start < text.length; ) {
    const end = Math.min(text.length, start + 1 + Math.floor(random() * longest))
    pieces.push(text.slice(start, end))
    start = end
  }
  return pieces
}
