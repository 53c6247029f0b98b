import { describe, expect, it } from 'vitest'
import { splitThinkContent, ThinkStreamProcessor, type ThinkStreamState } from './thinkSplitter'

function stream(pieces: string[]): { updates: ThinkStreamState[]; final: ThinkStreamState } {
  const processor = new ThinkStreamProcessor()
  const updates: ThinkStreamState[] = []
  const record = (fullContent: string, thinkContent: string, isInThinking: boolean) =>
    updates.push({ fullContent, thinkContent, isInThinking })
  for (const piece of pieces) processor.processStreamContent(piece, record)
  const final = processor.finish(record)
  return { updates, final }
}

describe('ThinkStreamProcessor', () => {
  it.each([
    {
      name: 'one reasoning block over four pieces',
      pieces: ['<think>', 'P', '</think>', 'A'],
      final: { fullContent: 'A', thinkContent: 'P', isInThinking: false },
    },
    {
      name: 'both tags in one piece',
      pieces: ['<think>P</think>A'],
      final: { fullContent: 'A', thinkContent: 'P', isInThinking: false },
    },
    {
      name: 'two reasoning blocks',
      pieces: ['<think>one</think>A', 'B<think>two', '</think>C'],
      final: { fullContent: 'ABC', thinkContent: 'onetwo', isInThinking: false },
    },
    {
      name: 'opening tag split across pieces',
      pieces: ['<thi', 'nk>reason', 'ing</think>answer'],
      final: { fullContent: 'answer', thinkContent: 'reasoning', isInThinking: false },
    },
    {
      name: 'both tags split across pieces, one character at a time',
      pieces: [...'<think>R</think>A'],
      final: { fullContent: 'A', thinkContent: 'R', isInThinking: false },
    },
    {
      name: 'closing tag split with text before it',
      pieces: ['<think>abc</', 'think>xyz'],
      final: { fullContent: 'xyz', thinkContent: 'abc', isInThinking: false },
    },
    {
      name: 'text before a closing tag in the same piece is reasoning',
      pieces: ['early ', 'late</think>answer'],
      final: { fullContent: 'early answer', thinkContent: 'late', isInThinking: false },
    },
    {
      name: 'a block that never closes keeps everything after the tag as reasoning',
      pieces: ['<think>still ', 'going'],
      final: { fullContent: '', thinkContent: 'still going', isInThinking: true },
    },
    {
      name: 'a held-back "<" that is no tag is answer text',
      pieces: ['a <', 'b and c <'],
      final: { fullContent: 'a <b and c <', thinkContent: '', isInThinking: false },
    },
    {
      name: 'a held-back tag start inside a block is reasoning at the end',
      pieces: ['<think>x </'],
      final: { fullContent: '', thinkContent: 'x </', isInThinking: true },
    },
  ])('$name', ({ pieces, final }) => {
    expect(stream(pieces).final).toEqual(final)
  })

  it('reports the state after every piece and once more at the end', () => {
    const { updates } = stream(['<think>', 'P', '</think>', 'A'])
    expect(updates.map((u) => [u.fullContent, u.thinkContent, u.isInThinking])).toEqual([
      ['', '', true],
      ['', 'P', true],
      ['', 'P', false],
      ['A', 'P', false],
      ['A', 'P', false],
    ])
  })

  it.each([
    { name: 'an answer that begins and ends with white space', pieces: ['\n\n  Hello', ' world \n', '\n'], final: ['Hello world', ''] },
    { name: 'an answer after a think block', pieces: ['<think>\n Let me see \n', '</think>', '\n\n', 'Answer\n\n', '- item\n'], final: ['Answer\n\n- item', 'Let me see'] },
    { name: 'white space inside a piece and at its end', pieces: ['a ', ' ', 'b\t', '\tc'], final: ['a  b\t\tc', ''] },
    { name: 'an answer of white space only', pieces: [' ', '\n', '\t'], final: ['', ''] },
    { name: 'a text before a think block and after it', pieces: ['I \n', '<think> R </think>', '\n and more '], final: ['I \n\n and more', 'R'] },
  ])('reports $name without white space at either end, the last report being the final one', ({ pieces, final }) => {
    const { updates } = stream(pieces)
    for (const update of updates) {
      expect(update.fullContent).toBe(update.fullContent.trim())
      expect(update.thinkContent).toBe(update.thinkContent.trim())
    }
    expect([updates.at(-1)?.fullContent, updates.at(-1)?.thinkContent]).toEqual(final)
    expect([updates.at(-2)?.fullContent, updates.at(-2)?.thinkContent]).toEqual(final)
  })

  it('does not show a possible tag start until the next piece decides it', () => {
    const { updates } = stream(['Hello <thi', 'nk>why</think>Hi'])
    expect(updates[0]).toEqual({ fullContent: 'Hello', thinkContent: '', isInThinking: false })
    expect(updates[1]).toEqual({ fullContent: 'Hello Hi', thinkContent: 'why', isInThinking: false })
  })
})

describe('splitThinkContent', () => {
  it.each([
    { text: '  plain answer ', split: { content: 'plain answer' } },
    { text: '<think> R </think> A ', split: { content: 'A', thinkContent: 'R' } },
    { text: '<think>first</think>A<think>second</think>B', split: { content: 'AB', thinkContent: 'first' } },
    { text: 'I <think> R ', split: { content: 'I', thinkContent: 'R' } },
    { text: 'I <think>  ', split: { content: 'I', thinkContent: undefined } },
    { text: '<think></think>A', split: { content: 'A', thinkContent: undefined } },
    { text: 'stray</think> stays', split: { content: 'stray</think> stays' } },
    { text: 'A<think>x</think>B<think>open', split: { content: 'AB<think>open', thinkContent: 'x' } },
  ])('splits $text', ({ text, split }) => {
    expect(splitThinkContent(text)).toEqual(split)
  })
})
