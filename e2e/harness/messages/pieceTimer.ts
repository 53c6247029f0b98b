// Test-only: the page's main-thread cost of showing each streamed piece. A piece's own work runs from its arrival
// in the think-tag splitter through the store update, the view update and the list's scroll (which forces the
// layout); the next frame's rendering (style, layout, paint) is then shared among the pieces that frame shows.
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
  works: number[]
}

const samples: PieceSample[] = []
let pending: PendingFrame | undefined

/** Runs `measure` after every microtask that the current flush queued (the list's scroll among them). */
function afterFlush(measure: () => void): void {
  void nextTick(() => Promise.resolve().then(() => Promise.resolve().then(measure)))
}

function frameFor(): PendingFrame {
  if (pending) return pending
  const frame: PendingFrame = { arrivals: [], works: [] }
  pending = frame
  requestAnimationFrame(() => {
    pending = undefined
    const renderStart = performance.now()
    const channel = new MessageChannel()
    channel.port1.onmessage = () => {
      const painted = performance.now()
      const share = (painted - renderStart) / frame.works.length
      frame.works.forEach((work, index) => samples.push({ cost: work + share, latency: painted - frame.arrivals[index] }))
    }
    channel.port2.postMessage(null)
  })
  return frame
}

const feedPiece = ThinkStreamProcessor.prototype.processStreamContent
ThinkStreamProcessor.prototype.processStreamContent = function timed(this: ThinkStreamProcessor, ...args) {
  const arrived = performance.now()
  const result = feedPiece.apply(this, args)
  afterFlush(() => {
    const frame = frameFor()
    frame.arrivals.push(arrived)
    frame.works.push(performance.now() - arrived)
  })
  return result
}

export const pieceTimer = {
  /** Hands out the samples recorded since the last call and forgets them. */
  take: (): PieceSample[] => samples.splice(0),
}
