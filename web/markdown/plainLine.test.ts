import { describe, expect, it } from 'vitest'
import { plainLineTree } from './plainLine'
import { createMarkdownProcessor } from './processor'
import { seededRandom } from './testing/markdownSamples'

const processor = createMarkdownProcessor()

/** Pieces of lines: prose, and everything that is syntax somewhere, or that the parser changes. */
const PIECES = [
  'tea', 'Leaves', 'é', '茶', '的', '𠀀', ' ', ' ', '  ', '\t', '\n', '\r', '\r\n', '\u0000', '\u000b', '\u00a0', '\u3000', '\ufeff', '\u0301',
  '\ud800', '\udc00', '0', '12', '1.', '1)', 'www.', 'WWW.', 'www', 'http://', 'HTTPS://', 'mailto:', 'a@b.co', 'x.y',
  ...'!"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~',
  '&amp;', '&#65;', '<b>', '[^1]', '[a]', '](x)', '**', '~~', '``', '---', '===', '   ', '    ', '*tea*', '_tea_', '`tea`', '~~tea~~', '~tea~', '\\*',
]

function randomLine(random: () => number, pieces: number): string {
  let line = ''
  for (let index = 0; index < pieces; index += 1) line += PIECES[Math.floor(random() * PIECES.length)]
  return line
}

describe('plainLineTree', () => {
  it('gives the parser\'s tree, positions included, for every line it takes, and leaves the rest to the parser', () => {
    const random = seededRandom(31)
    let taken = 0
    for (let count = 0; count < 20_000; count += 1) {
      // Mostly prose with now and then a piece of syntax, as a line that takes the short way nearly does.
      const line = random() < 0.5 ? randomLine(random, 1 + Math.floor(random() * 12)) : `tea ${randomLine(random, 1)} leaves${random() < 0.5 ? '' : randomLine(random, 1)}`
      const tree = plainLineTree(line)
      if (tree === undefined) continue
      taken += 1
      expect(tree, JSON.stringify(line)).toEqual(processor.parse(line))
    }
    expect(taken).toBeGreaterThan(1_000)
  })

  it.each([
    ['a line of words', 'steep the leaves in water just off the boil and wait a while before pouring '.repeat(3_000).trim()],
    ['a line of Chinese characters', Array.from({ length: 100_000 }, (_, index) => String.fromCharCode(0x4e00 + ((index * 7919) % 0x5200))).join('')],
  ])('takes %s of hundreds of kilobytes the short way, as the parser reads it', (_name, line) => {
    const tree = plainLineTree(line)
    expect(tree).toBeDefined()
    expect(tree).toEqual(processor.parse(line))
  })
})
