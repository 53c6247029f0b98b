import { describe, expect, test } from 'vitest'
import { seededRandom } from '@/markdown/testing/markdownSamples'
import { appendPiece, gainedAtEnd } from './joinedTexts'

/** Pieces of 1 to `longest` characters, Chinese and emoji among them. */
function pieces(count: number, longest: number, seed: number): string[] {
  const random = seededRandom(seed)
  const alphabet = ['a', ' ', '\n', '茶', '😀', '`', '#']
  return Array.from({ length: count }, () => Array.from({ length: 1 + Math.floor(random() * longest) }, () => alphabet[Math.floor(random() * alphabet.length)]).join(''))
}

describe('what a joined text gained', () => {
  test.each([
    { name: 'short pieces, three texts growing at once', streams: 3, count: 600, longest: 20 },
    { name: 'long pieces, beyond what is kept of them', streams: 2, count: 40, longest: 30_000 },
    { name: 'more texts growing at once than are kept', streams: 6, count: 200, longest: 50 },
    { name: 'one-character pieces, beyond how many are kept', streams: 1, count: 20_000, longest: 1 },
  ])('$name: the same as slicing the text, from every earlier state', ({ streams, count, longest }) => {
    const random = seededRandom(count + longest)
    const states: string[][] = Array.from({ length: streams }, () => [''])
    const all = Array.from({ length: streams }, (_, stream) => pieces(count, longest, stream + 1))
    for (let index = 0; index < count; index += 1) {
      for (let stream = 0; stream < streams; stream += 1) {
        const history = states[stream]
        const now = appendPiece(history[history.length - 1], all[stream][index])
        history.push(now)
        const earlier = history[Math.floor(random() * history.length)]
        expect(gainedAtEnd(earlier, now) ?? null).toBe(earlier === '' ? null : now.slice(earlier.length))
      }
    }
  })

  test('a text not joined here, such as one read back from storage, and a text that did not grow', () => {
    const streamed = appendPiece(appendPiece('', 'Tea is '), 'steeped.')
    const readBack = [...streamed].join('')
    expect(gainedAtEnd('Tea is ', readBack)).toBe('steeped.')
    expect(gainedAtEnd(streamed, streamed)).toBe('')
    expect(gainedAtEnd(streamed, 'Tea')).toBeUndefined()
    expect(gainedAtEnd('', streamed)).toBeUndefined()
  })
})
