import { describe, expect, test } from 'vitest'
import type { Node, RootContent } from 'mdast'
import { BlockSchedule, LONG_PART } from './blockSchedule'
import { createMarkdownProcessor } from './processor'
import { markdownDocument, markdownSamples, randomMarkdown, seededRandom, streamedPieces, streamedPrefixes } from './testing/markdownSamples'

const processor = createMarkdownProcessor()
const parse = (text: string) => processor.parse(text)

/** A node without its source positions: the incremental parse sees offsets relative to its tail. */
function withoutPositions(node: Node): unknown {
  return JSON.parse(JSON.stringify(node, (key, value) => (key === 'position' ? undefined : value)))
}

/** Reads `text` to its end, whatever the time it takes. */
function readAll<Block>(schedule: BlockSchedule<Block>, text: string, growing: boolean) {
  schedule.setText(text, growing)
  const result = schedule.advance(Infinity)
  if (!result) throw new Error('the schedule did not finish')
  return result
}

function incrementalParser() {
  const parsed: RootContent[] = []
  const blocks = new BlockSchedule(parse, (node) => {
    parsed.push(node)
    return node
  })
  return {
    blocks,
    parsed,
    nodesOf(text: string, growing = true) {
      const { settled, open } = readAll(blocks, text, growing)
      return [...settled, ...open].map(withoutPositions)
    },
  }
}

const freshNodes = (text: string) => parse(text).children.map(withoutPositions)

describe('BlockSchedule', () => {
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
    const first = readAll(parser.blocks, paragraphs, true).settled[0]
    const parsedBefore = parser.parsed.length
    const { settled, open } = readAll(parser.blocks, paragraphs + 'More', true)
    expect(settled[0]).toBe(first)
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
    const blocks = new BlockSchedule(parse, (node) => node)
    const long = Array.from({ length: 60 }, (_, index) => `Paragraph ${index}.\n\n`).join('')
    readAll(blocks, long, true)
    const generation = blocks.generation
    const edited = long.replace('Paragraph 3.', 'Paragraph X.')
    const { settled, open } = readAll(blocks, edited, false)
    expect(blocks.generation).toBeGreaterThan(generation)
    expect([...settled, ...open].map(withoutPositions)).toEqual(freshNodes(edited))
  })

  test('marks only the last block of a growing text as open', () => {
    const opened: boolean[] = []
    const blocks = new BlockSchedule(parse, (node, open) => {
      opened.push(open)
      return node.type
    })
    expect(readAll(blocks, 'para\n\n```js\nlet a', true).open).toEqual(['code'])
    expect(opened.at(-1)).toBe(true)
    opened.length = 0
    readAll(blocks, 'para\n\n```js\nlet a', false)
    expect(opened).toEqual([false])
  })
})

// Each document is parsed whole once as the reference; that takes seconds for the longest on a busy machine.
describe('BlockSchedule gives the blocks of one parse of the whole text', { timeout: 180_000 }, () => {
  const documents = [1, 4, 12, 30, 60, 100].map((kilobytes, index) => ({ kilobytes, seed: 900 + index }))

  test.each(documents)('a generated document of $kilobytes KB (seed $seed), streamed in random pieces and read stored in slices', ({ kilobytes, seed }) => {
    const random = seededRandom(seed)
    const text = markdownDocument(random, kilobytes * 1024)
    const whole = freshNodes(text)

    const streamed = incrementalParser()
    const checkpoints = new Set([Math.floor(random() * 50), Math.floor(random() * 200)])
    let prefix = ''
    streamedPieces(text, random, 40 + kilobytes * 4).forEach((piece, index) => {
      prefix += piece
      const nodes = streamed.nodesOf(prefix)
      if (checkpoints.has(index)) expect(nodes, `seed ${seed}, piece ${index}`).toEqual(freshNodes(prefix))
    })
    expect(streamed.nodesOf(text, false), `seed ${seed}, streamed`).toEqual(whole)

    // Stored: a fresh schedule reads the text one window per slice.
    const stored = new BlockSchedule(parse, (node) => node)
    stored.setText(text, false)
    let result = stored.advance(0)
    let slices = 1
    for (; !result; slices += 1) result = stored.advance(0)
    if (kilobytes >= 60) expect(slices).toBeGreaterThan(2)
    expect([...result.settled, ...result.open].map(withoutPositions), `seed ${seed}, stored`).toEqual(whole)
  })

  test('a definition that arrives late makes earlier references live, and one that is taken back makes them text again', () => {
    const parser = incrementalParser()
    const body = Array.from({ length: 30 }, (_, index) => `See [doc ${index}][ref] and a note[^a].\n\n`).join('')
    for (const text of [body, body + '[ref]: https://r.example\n\n[^a]: Note.', body + '[ref]: https://r.example "t" junk']) {
      expect(parser.nodesOf(text, false), JSON.stringify(text.slice(-40))).toEqual(freshNodes(text))
    }
  })

  /**
   * Parses as the view does where it has a worker: a long part is answered only when asked again (the worker's tree
   * came), a short one at once on the page's thread, whose longest part is noted.
   */
  function deferringParse() {
    let asked: string | undefined
    const parser = {
      longestHere: 0,
      firstHere: undefined as number | undefined,
      parse(text: string, long: boolean) {
        if (!long) {
          parser.firstHere ??= text.length
          parser.longestHere = Math.max(parser.longestHere, text.length)
          return parse(text)
        }
        if (asked === text) {
          asked = undefined
          return parse(text)
        }
        asked = text
        return undefined
      },
    }
    return parser
  }

  function readDeferred<Block>(schedule: BlockSchedule<Block>, text: string, growing: boolean) {
    schedule.setText(text, growing)
    for (;;) {
      const result = schedule.advance(0)
      if (result) return [...result.settled, ...result.open].map((block) => withoutPositions(block as Node))
    }
  }

  // The page's thread parses no long part (with the definitions written ahead of it, a few short lines more), and
  // first only a small window: that parse runs before the engine has compiled the parser.
  const mostHere = LONG_PART + 200
  const mostFirst = 4 * 1024 + 200
  const longDocuments = [952, 955].map((seed) => ({ kilobytes: 20, seed }))

  test.each(longDocuments)('$kilobytes KB of blocks among blocks longer than a window (seed $seed): the page parses windows, the worker the rest', ({ kilobytes, seed }) => {
    const random = seededRandom(seed)
    const text = markdownDocument(random, kilobytes * 1024, 0.004)
    const whole = freshNodes(text)

    const stored = deferringParse()
    expect(readDeferred(new BlockSchedule(stored.parse, (node) => node), text, false), `seed ${seed}, stored`).toEqual(whole)
    expect(stored.longestHere).toBeLessThanOrEqual(mostHere)
    expect(stored.firstHere).toBeLessThanOrEqual(mostFirst)

    const streamed = deferringParse()
    const schedule = new BlockSchedule(streamed.parse, (node) => node)
    const checkpoint = Math.floor(random() * 20)
    let prefix = ''
    streamedPieces(text, random, 8000).forEach((piece, index) => {
      prefix += piece
      const nodes = readDeferred(schedule, prefix, true)
      if (index === checkpoint) expect(nodes, `seed ${seed}, piece ${index}`).toEqual(freshNodes(prefix))
    })
    expect(readDeferred(schedule, text, false), `seed ${seed}, streamed`).toEqual(whole)
    expect(streamed.longestHere).toBeLessThanOrEqual(mostHere)
  })
})

describe('a block longer than a window', () => {
  const line = 'steep the leaves in water just off the boil '.repeat(2_800)
  test.each([
    ['one line of 120 KB', line, 1],
    ['a paragraph of many lines', line.replaceAll('boil ', 'boil\n'), 1],
    ['a line, then a blank line and a paragraph after a window', `${line}\n\nThe end.\n`, 1],
    // A fence stays open across its blank lines: its window doubles from the first up to the whole text, one parse each.
    ['a fence with blank lines in it', `\`\`\`\n${line.replaceAll('boil ', 'boil\n\n')}\n\`\`\`\n`, 6],
  ])('%s is read in as many parses as its blank lines can hold a boundary', (_name, text, most) => {
    const parser = incrementalParser()
    let parses = 0
    const schedule = new BlockSchedule(
      (part) => {
        parses += 1
        return parse(part)
      },
      (node) => node,
    )
    expect(readAll(schedule, text, false).open.map(withoutPositions)).toEqual(freshNodes(text).slice(-1))
    expect(parses).toBeLessThanOrEqual(most)
    expect(parser.nodesOf(text)).toEqual(freshNodes(text))
  })
})
