import { describe, expect, it } from 'vitest'
import {
  contentToText,
  getContentImages,
  getContentText,
  replaceContentText,
  stripContentImages,
  type ImageRef,
} from './content'

const cat: ImageRef = { type: 'image', imageId: 1, alt: 'cat', mimeType: 'image/png' }
const bare: ImageRef = { type: 'image', imageId: 2, alt: '', mimeType: 'image/jpeg' }

describe('content helpers', () => {
  it.each([
    { content: 'hi', text: 'hi' },
    { content: ['look', bare], text: 'look\n[图片]' },
    { content: ['a', cat, { other: true }], text: 'a\n[图片: cat]\n' },
    { content: cat, text: '[图片: cat]' },
    { content: 42, text: '' },
  ])('contentToText of $content', ({ content, text }) => {
    expect(contentToText(content)).toBe(text)
  })

  it('getContentImages and getContentText pick their kind of item', () => {
    expect(getContentImages(['a', cat, 'b', bare])).toEqual([cat, bare])
    expect(getContentImages(cat)).toEqual([cat])
    expect(getContentImages('text')).toEqual([])
    expect(getContentText(['a', cat, 'b'])).toBe('a\nb')
    expect(getContentText(cat)).toBe('')
  })

  it.each([
    { content: '', stripped: '' },
    { content: [], stripped: [] },
    { content: ['a', cat], stripped: ['a'] },
    { content: [cat], stripped: undefined },
    { content: cat, stripped: undefined },
    { content: 'text', stripped: 'text' },
  ])('stripContentImages of $content', ({ content, stripped }) => {
    expect(stripContentImages(content)).toEqual(stripped)
  })

  it.each([
    { old: undefined, text: 'new', result: 'new' },
    { old: 'old', text: 'new', result: 'new' },
    { old: ['old'], text: 'new', result: 'new' },
    { old: ['old', cat, bare], text: ' new ', result: [' new ', cat, bare] },
    { old: ['old', cat], text: '  ', result: [cat] },
    { old: cat, text: 'new', result: ['new', cat] },
    { old: cat, text: '', result: cat },
  ])('replaceContentText($old, $text)', ({ old, text, result }) => {
    expect(replaceContentText(old, text)).toEqual(result)
  })
})
