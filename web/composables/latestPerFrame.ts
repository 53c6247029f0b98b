// Streamed pieces can come far faster than the screen is drawn: a burst brings thousands at once. The view needs
// only the latest state of an answer when the next frame is drawn, so updates are held and the latest one is
// applied once per frame.

/** Longest wait for a frame; a hidden window draws none, and a held update must still land. */
const FRAME_WAIT_LIMIT_MS = 100

function whenFrameIsDue(callback: () => void): void {
  let ran = false
  const once = () => {
    if (ran) return
    ran = true
    callback()
  }
  requestAnimationFrame(once)
  setTimeout(once, FRAME_WAIT_LIMIT_MS)
}

/** Applies only the latest value pushed before each frame; `drop` forgets a held value. */
export function latestPerFrame<T>(apply: (value: T) => void): { push(value: T): void; drop(): void } {
  let held: { value: T } | undefined
  let scheduled = false
  return {
    push(value) {
      held = { value }
      if (scheduled) return
      scheduled = true
      whenFrameIsDue(() => {
        scheduled = false
        const latest = held
        held = undefined
        if (latest) apply(latest.value)
      })
    },
    drop() {
      held = undefined
    },
  }
}
