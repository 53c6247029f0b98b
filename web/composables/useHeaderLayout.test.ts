import { describe, expect, it } from 'vitest'
import { headerLeftPadding, iconGroupLeft, type HeaderSituation } from './useHeaderLayout'

const base: HeaderSituation = { collapsedChat: false, settingsRoute: false, inShell: false, isWin: false, isFullscreen: false }

describe('header spacing', () => {
  it.each([
    { name: 'collapsed chat, not in the shell', change: { collapsedChat: true }, padding: '5rem', icons: '0.5rem' },
    { name: 'collapsed chat, not Windows, shell, full screen', change: { collapsedChat: true, inShell: true, isFullscreen: true }, padding: '5rem', icons: '0.5rem' },
    { name: 'collapsed chat, not Windows, shell, windowed', change: { collapsedChat: true, inShell: true }, padding: '9.5rem', icons: '5rem' },
    { name: 'collapsed chat, Windows, shell', change: { collapsedChat: true, inShell: true, isWin: true }, padding: '5rem', icons: '0.5rem' },
    { name: 'settings, not Windows, shell, full screen', change: { settingsRoute: true, inShell: true, isFullscreen: true }, padding: '0.5rem', icons: '0.5rem' },
    { name: 'settings, not Windows, shell, windowed', change: { settingsRoute: true, inShell: true }, padding: '4.5rem', icons: '5rem' },
    { name: 'settings, Windows, shell', change: { settingsRoute: true, inShell: true, isWin: true }, padding: '0.5rem', icons: '0.5rem' },
    { name: 'open sidebar, not Windows, shell, windowed', change: { inShell: true }, padding: '0.5rem', icons: '5rem' },
  ])('$name: left padding $padding, icons at $icons', ({ change, padding, icons }) => {
    const situation = { ...base, ...change }
    expect(headerLeftPadding(situation)).toBe(padding)
    expect(iconGroupLeft(situation)).toBe(icons)
  })
})
