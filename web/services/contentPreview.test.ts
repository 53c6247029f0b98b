import { describe, expect, it } from 'vitest'
import { contentSourceText, truncateText } from './contentPreview'
import type { ImageRef } from './records'

const image: ImageRef = { type: 'image', imageId: 1, alt: 'cat.png', mimeType: 'image/png' }
const face = '😀' // two UTF-16 code units

describe('truncateText', () => {
  it.each([
    ['exactly the limit stays whole', 'a'.repeat(20), 20, 'a'.repeat(20)],
    ['one unit over is cut with "..."', 'a'.repeat(21), 20, `${'a'.repeat(20)}...`],
    ['50 stays whole', 'b'.repeat(50), 50, 'b'.repeat(50)],
    ['51 is cut at 50', 'b'.repeat(51), 50, `${'b'.repeat(50)}...`],
    ['a pair across the cut is left out whole', `${'a'.repeat(19)}${face}x`, 20, `${'a'.repeat(19)}...`],
    ['a pair ending at the cut is kept', `${'a'.repeat(18)}${face}x`, 20, `${'a'.repeat(18)}${face}...`],
    ['counts UTF-16 units, not characters', face.repeat(11), 20, `${face.repeat(10)}...`],
    ['a pair across the 50 cut', `${'a'.repeat(49)}${face}`, 50, `${'a'.repeat(49)}...`],
  ])('%s', (_name, text, limit, expected) => {
    expect(truncateText(text, limit)).toBe(expected)
  })

  it('never leaves a lone surrogate at the end', () => {
    const cut = truncateText(`${'a'.repeat(19)}${face}${face}`, 20)
    expect(cut).toBe(`${'a'.repeat(19)}...`)
    expect(cut).not.toMatch(/[\uD800-\uDBFF]\.\.\.$/)
  })
})

describe('contentSourceText', () => {
  it.each([
    ['a text', 'hello', 'hello'],
    ['an empty text', '', ''],
    ['a list: its first text', ['first', image, 'second'], 'first'],
    ['a list whose first text is empty', ['', image], '[多媒体消息]'],
    ['a list of images only', [image, image], '[多媒体消息]'],
    ['an image alone', image, '[图片消息]'],
    ['anything else', { other: true } as unknown as string, '[消息]'],
  ])('%s', (_name, content, expected) => {
    expect(contentSourceText(content)).toBe(expected)
  })
})
