// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { cutAtLineEnds } from './pacedBody'
import { ServerSentEventParser } from './serverSentEvents'

function parse(reads: string[]) {
  const parser = new ServerSentEventParser()
  return [...reads.flatMap((read) => parser.push(read)), ...parser.end()]
}

describe('ServerSentEventParser', () => {
  it.each<{ name: string; reads: string[]; events: Array<{ event?: string; data: string }> }>([
    { name: 'events in one read', reads: ['data: a\n\ndata: b\n\n'], events: [{ data: 'a' }, { data: 'b' }] },
    { name: 'a line cut in many reads', reads: ['da', 'ta: lo', 'ng', ' line\n', '\n'], events: [{ data: 'long line' }] },
    { name: 'CRLF cut between two reads', reads: ['data: a\r', '\n\r\n', 'data: b\r\n\r\n'], events: [{ data: 'a' }, { data: 'b' }] },
    { name: 'lone carriage returns', reads: ['data: a\r\rdata: b\r\r'], events: [{ data: 'a' }, { data: 'b' }] },
    { name: 'named events, comments and multi-line data', reads: [': keep-alive\n\nevent: ping\ndata: 1\ndata: 2\n\n'], events: [{ event: 'ping', data: '1\n2' }] },
    { name: 'no space after the colon', reads: ['data:x\n\n'], events: [{ data: 'x' }] },
    { name: 'an unterminated last event', reads: ['data: [DONE]'], events: [{ data: '[DONE]' }] },
    { name: 'an event without data', reads: ['event: x\n\n'], events: [] },
  ])('$name', ({ reads, events }) => {
    expect(parse(reads)).toEqual(events)
  })
})

describe('cutAtLineEnds', () => {
  const bytes = (text: string) => new TextEncoder().encode(text)
  const texts = (pieces: Uint8Array[]) => pieces.map((piece) => new TextDecoder().decode(piece))

  it('cuts at the last line end within the limit, and keeps every byte', () => {
    expect(texts(cutAtLineEnds(bytes('aa\nbb\ncc\ndd'), 7))).toEqual(['aa\nbb\n', 'cc\ndd'])
  })

  it('ends a long line a little past the limit, or cuts it at the limit', () => {
    expect(texts(cutAtLineEnds(bytes('abcdefgh\nij'), 4))).toEqual(['abcdefgh\n', 'ij'])
    expect(texts(cutAtLineEnds(bytes('x'.repeat(40)), 4))).toEqual(Array(10).fill('xxxx'))
  })
})
