import { describe, expect, it } from 'vitest'
import { maskSecret, redactSecret, withKeyHidden, withoutSecret } from './secrets'

describe('secrets in what the page shows', () => {
  it('masks a key, showing nothing of a short one', () => {
    expect(maskSecret('sk-proj-0123456789abcdef')).toBe('sk-••••cdef')
    expect(maskSecret('short-key')).toBe('••••••••')
    expect(maskSecret('')).toBe('••••••••')
  })

  it('replaces every occurrence of the key, and nothing for an empty key', () => {
    const key = 'sk-0123456789abcdef'
    expect(redactSecret(`bad ${key}; again ${key}.`, key)).toBe('bad sk-••••cdef; again sk-••••cdef.')
    expect(redactSecret('no key here', '')).toBe('no key here')
  })

  it('keeps an error that does not quote the key, and replaces one that does', () => {
    const key = 'sk-0123456789abcdef'
    const plain = new Error('Connection refused')
    expect(withoutSecret(plain, key)).toBe(plain)
    const quoting = withoutSecret(new Error(`Incorrect API key provided: ${key}`), key)
    expect(quoting).toBeInstanceOf(Error)
    expect(String(quoting)).toBe('Error: Incorrect API key provided: sk-••••cdef')
    expect(String(withoutSecret(`refused ${key}`, key))).toBe('Error: refused sk-••••cdef')
  })

  it('writes a record\'s key only as set or not set', () => {
    expect(withKeyHidden({ key: 'a', apiKey: 'sk-0123456789abcdef' })).toEqual({ key: 'a', apiKey: '已设置' })
    expect(withKeyHidden({ key: 'b', apiKey: '' })).toEqual({ key: 'b', apiKey: '未设置' })
  })
})
