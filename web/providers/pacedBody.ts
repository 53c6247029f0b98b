// A response body handed to the model clients in small pieces, with the page's thread given back between them.
//
// When a provider sends faster than the page reads (a burst, or a slow moment of the page), the network holds many
// reads for the body; each read then completes at once, and everything that reading the stream sets off (parsing,
// the answer's splitting, the clients' own stream machinery) would run in one task, freezing the window for as
// long as the backlog takes. Here a read is cut at line ends into pieces of a few kilobytes, and once the page has
// worked on the stream for a slice of time without a break, the next piece waits for the event loop's next turn.

import { nextTurn } from '@/lib/nextTurn'

/** Longest piece handed on, in bytes; a piece ends at a line end where one is within reach. */
const PIECE_BYTES = 16 * 1024
/** Work on a stream without a break, in milliseconds, before the page gets its turn. */
const SLICE_MS = 8

const LINE_FEED = 0x0a

/** Cuts a read into pieces of at most PIECE_BYTES, each ending at a line feed when the read has one in reach. */
export function cutAtLineEnds(bytes: Uint8Array, limit = PIECE_BYTES): Uint8Array[] {
  const pieces: Uint8Array[] = []
  let start = 0
  while (bytes.length - start > limit) {
    const lastFeed = start + bytes.subarray(start, start + limit).lastIndexOf(LINE_FEED)
    // A line longer than the limit ends a little further on, or goes in pieces of the limit; the search never
    // looks beyond that reach, so a long line costs no more than a short one.
    const ahead = lastFeed >= start ? -1 : bytes.subarray(start + limit, start + 4 * limit).indexOf(LINE_FEED)
    const end = lastFeed >= start ? lastFeed + 1 : ahead >= 0 ? start + limit + ahead + 1 : start + limit
    pieces.push(bytes.subarray(start, end))
    start = end
  }
  if (start < bytes.length) pieces.push(bytes.subarray(start))
  return pieces
}

/**
 * Tells when the page last had a turn of the event loop: a timer set at the start of a slice runs only once the
 * task that set it, and every task before it, have ended.
 */
class SliceClock {
  private sliceStart: number | undefined

  elapsed(): number {
    const now = performance.now()
    if (this.sliceStart === undefined) {
      this.sliceStart = now
      setTimeout(() => {
        this.sliceStart = undefined
      }, 0)
    }
    return now - this.sliceStart
  }

  restart(): void {
    this.sliceStart = undefined
  }
}

/**
 * The body, read from the source in pieces. `onBytes` is told of every read that arrives from the network, so
 * that a watch on a quiet stream sees any byte, keep-alive comments included.
 */
export function pacedBody(source: ReadableStream<Uint8Array>, onBytes: () => void): ReadableStream<Uint8Array> {
  const reader = source.getReader()
  const clock = new SliceClock()
  let waiting: Uint8Array[] = []
  return new ReadableStream<Uint8Array>(
    {
      async pull(controller) {
        if (clock.elapsed() > SLICE_MS) {
          await nextTurn()
          clock.restart()
        }
        while (waiting.length === 0) {
          const { done, value } = await reader.read()
          if (done) return controller.close()
          onBytes()
          waiting = cutAtLineEnds(value)
        }
        controller.enqueue(waiting.shift()!)
      },
      cancel(reason) {
        return reader.cancel(reason)
      },
    },
    { highWaterMark: 0 },
  )
}
