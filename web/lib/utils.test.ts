import { describe, expect, test } from 'vitest'
import { joinClassNames } from './utils'

describe('joinClassNames', () => {
  test.each([
    { inputs: ['px-4 py-2', 'px-2'], expected: 'py-2 px-2' },
    { inputs: ['h-9', undefined, null, false, 'h-12'], expected: 'h-12' },
    { inputs: [['rounded-md', 'text-sm'], { 'font-medium': true, hidden: false }], expected: 'rounded-md text-sm font-medium' },
    { inputs: ['bg-primary hover:bg-primary/90', 'bg-destructive'], expected: 'hover:bg-primary/90 bg-destructive' },
    { inputs: ['max-w-[calc(100%-2rem)] sm:max-w-lg', 'sm:max-w-[425px]'], expected: 'max-w-[calc(100%-2rem)] sm:max-w-[425px]' },
    { inputs: ['text-muted-foreground text-sm', 'text-destructive'], expected: 'text-sm text-destructive' },
    { inputs: [], expected: '' },
  ])('$inputs -> "$expected"', ({ inputs, expected }) => {
    expect(joinClassNames(...inputs)).toBe(expected)
  })
})
