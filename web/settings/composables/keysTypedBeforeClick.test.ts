import { describe, expect, it } from 'vitest'
import { useKeysTypedBeforeClick } from './keysTypedBeforeClick'

/** An event as the web view delivers it, stamped with the time its key or button was pressed. */
function pressedAt<T extends Event>(event: T, timeStamp: number): T {
  Object.defineProperty(event, 'timeStamp', { value: timeStamp })
  return event
}

describe('a key delivered after a click into the field', () => {
  it.each([
    ['before the click', 90, true],
    ['after the click', 110, false],
    ['with no click at all', 50, false],
  ])('pressed %s is handed back: %s', (when, keyTime, handedBack) => {
    const handed: string[] = []
    const arrival = useKeysTypedBeforeClick((event) => handed.push(event.key))
    if (when !== 'with no click at all') arrival.pointerDown(pressedAt(new PointerEvent('pointerdown'), 100))
    const key = pressedAt(new KeyboardEvent('keydown', { key: '1', cancelable: true }), keyTime)
    arrival.keyDown(key)
    expect(handed).toEqual(handedBack ? ['1'] : [])
    expect(key.defaultPrevented).toBe(handedBack)
  })
})
