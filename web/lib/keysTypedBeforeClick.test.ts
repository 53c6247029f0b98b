import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { routeKeysTypedBeforeClick } from './keysTypedBeforeClick'

/** An event as the web view delivers it: stamped with the time its key or button was pressed. */
function pressedAt<T extends Event>(event: T, time: number): T {
  Object.defineProperty(event, 'timeStamp', { value: time })
  return event
}

const key = (key: string, time: number, init: KeyboardEventInit = {}) =>
  pressedAt(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init }), time)

let stop: () => void
let first: HTMLInputElement
let second: HTMLInputElement
let button: HTMLButtonElement
let seen: string[]

/** A click at the time that moves the focus to the element, as a mouse press does. */
function clickAt(time: number, target: HTMLElement): void {
  target.dispatchEvent(pressedAt(new MouseEvent('mousedown', { bubbles: true }), time))
  target.focus()
}

beforeEach(() => {
  document.body.innerHTML = '<input id="first" value="http://h"><input id="second" value="key"><button>ok</button>'
  first = document.querySelector('#first')!
  second = document.querySelector('#second')!
  button = document.querySelector('button')!
  seen = []
  for (const element of [first, second, button]) {
    for (const type of ['keydown', 'keyup', 'input', 'change']) {
      element.addEventListener(type, (event) => seen.push(`${element.id || element.tagName}:${type}:${(event as KeyboardEvent).key ?? ''}`))
    }
  }
  stop = routeKeysTypedBeforeClick(window)
  first.focus()
  first.setSelectionRange(first.value.length, first.value.length)
})

afterEach(() => stop())

/** Lets the change that closes a run of handed-back keys go out. */
const runEnds = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('keys that arrive after a click that moved the focus', () => {
  it.each([
    ['typed before the click go to the field that had the focus', [key('o', 90), key('s', 95)], 'http://hos', 'key', true],
    ['typed after the click stay where they land', [key('x', 110)], 'http://h', 'key', false],
    ['typed at the same moment as the click stay where they land', [key('x', 100)], 'http://h', 'key', false],
    ['that delete, typed before it, delete in the field that had the focus', [key('Backspace', 90), key('Delete', 91)], 'http://', 'key', true],
    ['of a shortcut, typed before it, type nothing anywhere', [key('a', 90, { ctrlKey: true })], 'http://h', 'key', false],
    ['of a composition stay where they arrive', [key('Process', 90, { isComposing: true })], 'http://h', 'key', false],
  ])('%s', async (_case, keys, firstValue, secondValue, changed) => {
    clickAt(100, second)
    const taken = keys.map((event) => !second.dispatchEvent(event))
    await runEnds()
    expect([first.value, second.value]).toEqual([firstValue, secondValue])
    expect(seen.some((entry) => entry.startsWith('second:keydown'))).toBe(keys.some((event) => event.timeStamp >= 100 || event.isComposing))
    expect(seen.filter((entry) => entry === 'first:change:')).toHaveLength(changed ? 1 : 0)
    expect(taken).toEqual(keys.map((event) => event.timeStamp < 100 && !event.isComposing))
    expect(document.activeElement).toBe(second)
  })

  it("are handed to the field's own key listeners first, which may refuse their text", () => {
    first.addEventListener('keydown', (event) => event.key === 'x' && event.preventDefault())
    clickAt(100, second)
    second.dispatchEvent(key('x', 90))
    second.dispatchEvent(key('Enter', 91))
    second.dispatchEvent(pressedAt(new KeyboardEvent('keyup', { key: 'Enter', bubbles: true, cancelable: true }), 92))
    expect(first.value).toBe('http://h')
    expect(seen).toEqual(['first:keydown:x', 'first:keydown:Enter'])
  })

  it('go to the element focused at the first click after them, text field or not', () => {
    clickAt(100, button)
    clickAt(200, second)
    second.dispatchEvent(key('o', 90))
    second.dispatchEvent(key(' ', 150))
    second.dispatchEvent(key('k', 250))
    expect([first.value, second.value]).toEqual(['http://ho', 'key'])
    expect(seen.filter((entry) => entry.includes('keydown'))).toEqual(['first:keydown:o', 'BUTTON:keydown: ', 'second:keydown:k'])
  })

  it('are typed where the caret of the field that had the focus was, over its selection', () => {
    first.setSelectionRange(0, 4)
    clickAt(100, second)
    second.dispatchEvent(key('f', 90))
    second.dispatchEvent(key('t', 91))
    expect(first.value).toBe('ft://h')
  })
})
