import { describe, expect, it } from 'vitest'
import { installedFontStack } from './installedFontStack'

describe('installedFontStack', () => {
  const installed = new Set(['Roboto', '"Segoe UI"'])
  const probe = (family: string) => installed.has(family)

  it.each([
    ['keeps the installed families and the generic ones in their order', 'Inter, Roboto, Ubuntu, sans-serif', 'Roboto, sans-serif'],
    ['keeps quoted names as written', 'v-sans, "Segoe UI", sans-serif, "Apple Color Emoji"', '"Segoe UI", sans-serif'],
    ['keeps generic families in any letter case', 'Inter, System-UI, SANS-SERIF', 'System-UI, SANS-SERIF'],
    ['leaves an empty stack empty', ' , ', ''],
  ])('%s', (_case, stack, expected) => {
    expect(installedFontStack(stack, probe)).toBe(expected)
  })
})
