import { describe, expect, test } from 'vitest'
import type { Paragraph, PhrasingContent } from 'mdast'
import { createMarkdownProcessor } from './processor'
import { paragraphPieces } from './paragraphPieces'
import { seededRandom } from './testing/markdownSamples'

const processor = createMarkdownProcessor()

/** The content as one list with adjacent texts joined, and without positions: what a paragraph says. */
function joined(children: readonly PhrasingContent[]): unknown[] {
  const result: unknown[] = []
  for (const child of children) {
    const last = result[result.length - 1] as { type: string; value: string } | undefined
    if (child.type === 'text' && last?.type === 'text') last.value += child.value
    else result.push(child.type === 'text' ? { type: 'text', value: child.value } : JSON.parse(JSON.stringify(child, (key, value) => (key === 'position' ? undefined : value))))
  }
  return result
}

const words = ['tea ', 'leaves ', '绿茶', 'water\n', '**steep** ', '*wait* ', '`cup` ', '[link](https://example.com) ', '😀 ', 'x'.repeat(300)]

describe('the pieces of a huge paragraph', () => {
  test.each([
    { name: 'words with marks, links, code and line ends', seed: 3, size: 500 },
    { name: 'the same, in small pieces', seed: 4, size: 60 },
    { name: 'one word longer than a piece, with emoji', seed: 5, size: 100, text: '😀'.repeat(400) },
  ])('$name: joined in order they are the paragraph, each about the size asked', ({ seed, size, text }) => {
    const random = seededRandom(seed)
    let source = text ?? ''
    while (source.length < 20_000) source += words[Math.floor(random() * words.length)]
    const paragraph = processor.parse(source).children[0] as Paragraph
    const pieces = paragraphPieces(paragraph.children, size)
    expect(pieces.length).toBeGreaterThan(source.length / size / 2)
    expect(joined(pieces.flat())).toEqual(joined(paragraph.children))
    for (const piece of pieces) {
      const texts = piece.map((child) => (child.type === 'text' ? child.value : ''))
      expect(texts.join('').length).toBeLessThanOrEqual(size)
      // No piece begins or ends inside a character.
      expect(texts.join('')).not.toMatch(/^[\udc00-\udfff]|[\ud800-\udbff]$/)
    }
  })
})
