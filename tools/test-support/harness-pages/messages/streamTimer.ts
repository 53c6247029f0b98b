// Test-only: the page's main-thread cost of showing each streamed piece. A piece's own work runs from its arrival
// in the think-tag splitter through the store update, the view update and the list's scroll (which forces the
// layout); pieces that arrive together share one update, so their work is counted once (the union of their
// spans). The work of the pieces a frame shows, and that frame's work (the list's redraw, style, layout, paint),
// is then shared equally among them.
import { nextTick } from 'vue'
import { ThinkStreamProcessor } from '@/providers/thinkSplitter'

export interface PieceSample {
  /** Milliseconds of main-thread work for the piece: its own, and its share of the frame that painted it. */
  cost: number
  /** Milliseconds from the piece's arrival until the frame that shows it was painted (idle time included). */
  latency: number
}

interface PendingFrame {
  arrivals: number[]
  /** Main-thread milliseconds spent on the frame's pieces before it was drawn. */
  work: number
}

const samples: PieceSample[] = []
let pending: PendingFrame | undefined
/** Where the last measured work ended, so that overlapping spans are not counted twice. */
let lastWorkEnd = 0

/** Runs `measure` after every microtask that the current flush queued (the list's scroll among them). */
function afterFlush(measure: () => void): void {
  void nextTick(() => Promise.resolve().then(() => Promise.resolve().then(measure)))
}

function frameFor(): PendingFrame {
  if (pending) return pending
  const frame: PendingFrame = { arrivals: [], work: 0 }
  pending = frame
  // Asked for when the frame's first piece arrives, before the store update asks the message list for its redraw,
  // so this callback runs first in the frame and the frame's work starts here. (The frame's time stamp would be
  // earlier still: it also counts whatever else ran, or waited for the processor, after the frame was due.)
  requestAnimationFrame(() => {
    pending = undefined
    const renderStart = performance.now()
    const channel = new MessageChannel()
    channel.port1.onmessage = () => {
      const painted = performance.now()
      const cost = (frame.work + painted - renderStart) / frame.arrivals.length
      for (const arrived of frame.arrivals) samples.push({ cost, latency: painted - arrived })
    }
    channel.port2.postMessage(null)
  })
  return frame
}

const feedPiece = ThinkStreamProcessor.prototype.processStreamContent
ThinkStreamProcessor.prototype.processStreamContent = function timed(this: ThinkStreamProcessor, ...args) {
  const arrived = performance.now()
  const frame = frameFor()
  const result = feedPiece.apply(this, args)
  afterFlush(() => {
    const ended = performance.now()
    frame.arrivals.push(arrived)
    frame.work += Math.max(0, ended - Math.max(arrived, lastWorkEnd))
    lastWorkEnd = Math.max(lastWorkEnd, ended)
  })
  return result
}

export const streamTimer = {
  /** Hands out the samples recorded since the last call and forgets them. */
  take: (): PieceSample[] => samples.splice(0),
}
