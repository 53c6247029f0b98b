import { describe, expect, test } from 'vitest'
import type { Node, RootContent } from 'mdast'
import { IncrementalBlocks } from './incrementalBlocks'
import { createMarkdownProcessor } from './processor'
import { markdownSamples, randomMarkdown, seededRandom, streamedPrefixes } from './testing/markdownSamples'

const processor = createMarkdownProcessor()
const parse = (text: string) => processor.parse(text)

/** A node without its source positions: the incremental parse sees offsets relative to its tail. */
function withoutPositions(node: Node): unknown {
  return JSON.parse(JSON.stringify(node, (key, value) => (key === 'position' ? undefined : value)))
}

function incrementalParser() {
  const parsed: RootContent[] = []
  const blocks = new IncrementalBlocks(parse, (node) => {
    parsed.push(node)
    return node
  })
  return {
    blocks,
    parsed,
    nodesOf(text: string) {
      const { stable, open } = blocks.update(text, true)
      return [...stable, ...open].map(withoutPositions)
    },
  }
}

const freshNodes = (text: string) => parse(text).children.map(withoutPositions)

describe('IncrementalBlocks', () => {
  test.each(Object.entries(markdownSamples))('%s: every streamed prefix parses as the whole prefix would', (_name, text) => {
    for (const seed of [1, 2, 3, 4]) {
      const parser = incrementalParser()
      for (const prefix of streamedPrefixes(text, seed)) expect(parser.nodesOf(prefix), `seed ${seed}, prefix ${JSON.stringify(prefix)}`).toEqual(freshNodes(prefix))
    }
  })

  test.each(Object.entries(markdownSamples))('%s: one character at a time', (_name, text) => {
    const parser = incrementalParser()
    for (let end = 1; end <= text.length; end += 1) {
      const prefix = text.slice(0, end)
      expect(parser.nodesOf(prefix), JSON.stringify(prefix)).toEqual(freshNodes(prefix))
    }
  })

  // A hundred random texts, checked in parts of ten: a test runs without yielding, and one that held its
  // worker for a minute on a busy machine would make the worker's report to the runner time out.
  const random = seededRandom(2024)
  const mixtures = Array.from({ length: 100 }, () => randomMarkdown(random))
  const parts = Array.from({ length: 10 }, (_, part) => ({ from: part * 10 + 1, texts: mixtures.slice(part * 10, part * 10 + 10) }))
  test.each(parts)('random mixtures of fragments from $from on, one character at a time', ({ texts }) => {
    for (const text of texts) {
      const parser = incrementalParser()
      for (let end = 1; end <= text.length; end += 1) {
        const prefix = text.slice(0, end)
        expect(parser.nodesOf(prefix), JSON.stringify(prefix)).toEqual(freshNodes(prefix))
      }
    }
  })

  test('keeps final blocks and parses only the text from the first open block on', () => {
    const parser = incrementalParser()
    const paragraphs = Array.from({ length: 40 }, (_, index) => `Paragraph ${index} with some words.\n\n`).join('')
    parser.nodesOf(paragraphs)
    const first = parser.blocks.update(paragraphs, true).stable[0]
    const parsedBefore = parser.parsed.length
    const { stable, open } = parser.blocks.update(paragraphs + 'More', true)
    expect(stable[0]).toBe(first)
    // Only the last paragraph, its new neighbour's line and the new text were looked at again.
    expect(open.length).toBeLessThanOrEqual(2)
    expect(parser.parsed.length - parsedBefore).toBeLessThanOrEqual(3)
  })

  test('starts over when the text no longer extends what was kept', () => {
    const parser = incrementalParser()
    parser.nodesOf('one\n\ntwo\n\nthree\n')
    const generation = parser.blocks.generation
    expect(parser.nodesOf('one\n\nTWO\n\nthree')).toEqual(freshNodes('one\n\nTWO\n\nthree'))
    expect(parser.blocks.generation).toBeGreaterThan(generation)
    expect(parser.nodesOf('  one\n\ntwo')).toEqual(freshNodes('  one\n\ntwo'))
  })

  test('a settled text is compared in full, so a change far from its end starts over', () => {
    const blocks = new IncrementalBlocks(parse, (node) => node)
    const long = Array.from({ length: 60 }, (_, index) => `Paragraph ${index}.\n\n`).join('')
    blocks.update(long, true)
    const generation = blocks.generation
    const edited = long.replace('Paragraph 3.', 'Paragraph X.')
    const { stable, open } = blocks.update(edited, false)
    expect(blocks.generation).toBeGreaterThan(generation)
    expect([...stable, ...open].map(withoutPositions)).toEqual(freshNodes(edited))
  })

  test('marks only the last block of a growing text as open', () => {
    const opened: boolean[] = []
    const blocks = new IncrementalBlocks(parse, (node, open) => {
      opened.push(open)
      return node.type
    })
    expect(blocks.update('para\n\n```js\nlet a', true).open).toEqual(['code'])
    expect(opened.at(-1)).toBe(true)
    opened.length = 0
    blocks.update('para\n\n```js\nlet a', false)
    expect(opened).not.toContain(true)
  })
})
