import { describe, expect, it } from 'vitest'
import { formatAccelerator, isMacUserAgent, recordKeyPress, resetAccelerator, type RecordedKeyPress } from './shortcutKeys'

function press(key: string, code: string, held: Partial<Pick<RecordedKeyPress, 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>> = {}) {
  return { key, code, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...held }
}

describe('the shortcut recorder key table', () => {
  it.each([
    ['Ctrl+Shift+K', press('K', 'KeyK', { ctrlKey: true, shiftKey: true }), false, 'CommandOrControl+Shift+K'],
    ['Ctrl+Enter', press('Enter', 'Enter', { ctrlKey: true }), false, 'CommandOrControl+Return'],
    ['Alt+1 whose key value is another character', press('¡', 'Digit1', { altKey: true }), false, 'Alt+1'],
    ['Alt+K by the physical key code', press('˚', 'KeyK', { altKey: true }), false, 'Alt+K'],
    ['Alt+K on a Mac', press('˚', 'KeyK', { altKey: true }), true, 'Option+K'],
    ['Alt+Space', press(' ', 'Space', { altKey: true }), false, 'Alt+Space'],
    ['Option+Space on a Mac', press(' ', 'Space', { altKey: true }), true, 'Option+Space'],
    ['a space reported by its code only', press('Unidentified', 'Space', { ctrlKey: true }), false, 'CommandOrControl+Space'],
    ['Ctrl+Escape', press('Escape', 'Escape', { ctrlKey: true }), false, 'CommandOrControl+Escape'],
    ['Shift+Tab', press('Tab', 'Tab', { shiftKey: true }), false, 'Shift+Tab'],
    ['Meta+Ctrl+Alt+Shift+F5, modifiers in their fixed order', press('F5', 'F5', { shiftKey: true, altKey: true, ctrlKey: true, metaKey: true }), false, 'Command+CommandOrControl+Alt+Shift+F5'],
    ['Ctrl+a lower-case letter', press('j', 'KeyJ', { ctrlKey: true }), false, 'CommandOrControl+J'],
    ['Ctrl+an arrow key', press('ArrowUp', 'ArrowUp', { ctrlKey: true }), false, 'CommandOrControl+ARROWUP'],
    ['Shift+Tab reported as an unidentified key', press('Unidentified', 'Tab', { shiftKey: true }), false, 'Shift+Tab'],
    ['Ctrl+Alt+a letter the engine cannot identify', press('Unidentified', 'KeyQ', { ctrlKey: true }), false, 'CommandOrControl+Q'],
    ['Super+J', press('j', 'KeyJ', { metaKey: true }), false, 'Command+J'],
    ['Ctrl+the plus key', press('+', 'Equal', { ctrlKey: true, shiftKey: true }), false, 'CommandOrControl+Shift+PLUS'],
    ['Ctrl+F24', press('F24', 'F24', { ctrlKey: true }), false, 'CommandOrControl+F24'],
  ])('%s', (_name, event, mac, accelerator) => {
    expect(recordKeyPress(event, mac)).toEqual({ kind: 'combination', accelerator })
  })

  it('waits while only modifier keys are down', () => {
    for (const key of ['Meta', 'Control', 'Alt', 'Shift']) {
      expect(recordKeyPress(press(key, `${key}Left`, { ctrlKey: true, shiftKey: key === 'Shift' }), false)).toEqual({ kind: 'waiting' })
    }
  })

  it('ignores keys it cannot name, and the logo key under any of its names, while the recorder waits', () => {
    for (const event of [
      press('Unidentified', '', { shiftKey: true }),
      press('Unidentified', 'IntlRo', { ctrlKey: true }),
      press('CapsLock', 'CapsLock', { ctrlKey: true }),
      press('AudioVolumeUp', 'AudioVolumeUp', { ctrlKey: true }),
      press('é', 'KeyE', { ctrlKey: true }),
      press('Dead', 'BracketLeft', { ctrlKey: true }),
      press('F25', 'F25', { ctrlKey: true }),
      press('Super', 'MetaLeft'),
      press('OS', 'OSLeft'),
    ]) {
      expect(recordKeyPress(event, false)).toEqual({ kind: 'waiting' })
    }
  })

  it('asks for a modifier when a key is pressed alone', () => {
    expect(recordKeyPress(press('k', 'KeyK'), false)).toEqual({ kind: 'missing-modifier' })
    expect(recordKeyPress(press('Enter', 'Enter'), false)).toEqual({ kind: 'missing-modifier' })
    expect(recordKeyPress(press(' ', 'Space'), false)).toEqual({ kind: 'missing-modifier' })
  })

  it('formats entries by the table, upper-cases the rest and drops blank ones', () => {
    expect(formatAccelerator(['Ctrl', 'Alt', ' ', 'Return'], false)).toBe('CommandOrControl+Alt+Return')
    expect(formatAccelerator(['Meta', 'Alt', 'x'], true)).toBe('Command+Option+X')
  })

  it('resets to Alt+Space, or Option+Space on a Mac', () => {
    expect(resetAccelerator(false)).toBe('Alt+Space')
    expect(resetAccelerator(true)).toBe('Option+Space')
    expect(isMacUserAgent('Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)')).toBe(true)
    expect(isMacUserAgent('Mozilla/5.0 (X11; Linux x86_64)')).toBe(false)
  })
})
