import { onBeforeUnmount, onMounted, onUpdated, shallowRef, type VNodeRef } from 'vue'
import { runInSlices } from './slices'

/** Groups made per task once those near the screen are made: each takes several milliseconds in WebKit. */
const GROUPS_PER_TURN = 2
/** A group this close to the screen, above or below it, is made before the paint. */
const NEAR_SCREEN_PX = 800

/**
 * Makes the groups of blocks of a long drawing in turns: making the elements of hundreds of blocks at once, their
 * code highlighted, holds the page's thread for a quarter of a second in the real program. Before each paint the
 * groups near the screen are made; the others follow a few per task, in document order. Until it is made, a group
 * is an empty box of its estimated height, which the caller draws with `boxRef` (see `isMade`).
 */
export function useGroupsInTurns() {
  /** Counts the turns that made groups: the render reads it, so that each turn draws again. */
  const turns = shallowRef(0)
  let drawing: object | undefined
  let groupCount = 0
  let made = new Set<number>()
  /** The drawing changed since the last render: the groups near the screen are made before the paint. */
  let fresh = false
  const boxes = new Map<number, Element>()
  let stopTurns: (() => void) | undefined

  /** Called by the render: `current` is the drawing whose `count` groups are drawn, undefined when all are made at once. */
  function follow(current: object | undefined, count: number): void {
    void turns.value
    if (current !== drawing) {
      drawing = current
      made = new Set()
      fresh = true
    }
    groupCount = count
  }

  function isMade(index: number): boolean {
    return drawing === undefined || made.has(index)
  }

  function boxRef(index: number): VNodeRef {
    return (element) => {
      if (element instanceof Element) boxes.set(index, element)
      else boxes.delete(index)
    }
  }

  function makeNearOnes(): number {
    let count = 0
    for (const [index, box] of boxes) {
      if (made.has(index)) continue
      const { top, bottom } = box.getBoundingClientRect()
      if (bottom < -NEAR_SCREEN_PX || top > innerHeight + NEAR_SCREEN_PX) continue
      made.add(index)
      count += 1
    }
    return count
  }

  function makeNextOnes(): void {
    for (let index = 0, count = 0; index < groupCount && count < GROUPS_PER_TURN; index += 1) {
      if (made.has(index)) continue
      made.add(index)
      count += 1
    }
  }

  const allMade = () => drawing === undefined || made.size >= groupCount

  function takeTurn(): boolean {
    if (!allMade()) {
      if (makeNearOnes() === 0) makeNextOnes()
      turns.value += 1
    }
    if (allMade()) stopTurns = undefined
    return stopTurns !== undefined
  }

  // Between turns, each turn looks for the groups near the screen itself: the layout is not forced twice a turn.
  function afterRender(): void {
    if (allMade()) return
    if (fresh && makeNearOnes() > 0) turns.value += 1
    fresh = false
    stopTurns ??= runInSlices(takeTurn)
  }
  onMounted(afterRender)
  onUpdated(afterRender)
  onBeforeUnmount(() => stopTurns?.())

  return { follow, isMade, boxRef }
}
