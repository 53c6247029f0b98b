import { afterEach, describe, expect, it } from 'vitest'
import { maskKeys, maskSecret, redactSecret, rememberConfiguredKeys, withKeyHidden, withoutKeys } from './secrets'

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
    expect(withoutKeys(plain, key)).toBe(plain)
    const quoting = withoutKeys(new Error(`Incorrect API key provided: ${key}`), key)
    expect(quoting).toBeInstanceOf(Error)
    expect(String(quoting)).toBe('Error: Incorrect API key provided: sk-••••cdef')
    expect(String(withoutKeys(`refused ${key}`, key))).toBe('Error: refused sk-••••cdef')
  })

  describe('in texts from a provider', () => {
    const configured = 'sk-configured-0123456789'
    const sent = 'sk-sent/with+marks=0123'
    afterEach(() => rememberConfiguredKeys([]))

    it.each([
      ['a configured key', `Incorrect API key provided: ${configured}.`, 'Incorrect API key provided: sk-••••6789.'],
      ['the key sent with the request', `key ${sent} refused`, 'key sk-••••0123 refused'],
      ['the sent key as a JSON text quotes it', `{"key":"${JSON.stringify(sent).slice(1, -1)}"}`, '{"key":"sk-••••0123"}'],
      ['the sent key in an address', `?key=${encodeURIComponent(sent)}`, '?key=sk-••••0123'],
      ['a piece of a configured key', 'key sk-configured-0123… refused', 'key sk-••••6789… refused'],
      ['words that no key holds', 'Rate limit exceeded for organisation', 'Rate limit exceeded for organisation'],
    ])('masks %s', (_case, text, expected) => {
      rememberConfiguredKeys([configured, '', 'sk-other-abcdefghijkl'])
      expect(maskKeys(text, sent)).toBe(expected)
    })

    it('masks an error deep inside, keeping its kind and its status, and leaves a clean value as it is', () => {
      class StatusError extends Error {
        status = 401
        error = { message: `Incorrect API key provided: ${configured}`, nested: [configured] }
      }
      rememberConfiguredKeys([configured])
      const masked = withoutKeys(new StatusError(`401 Incorrect API key provided: ${configured}`)) as StatusError
      expect(masked).toBeInstanceOf(StatusError)
      expect(masked).toMatchObject({ status: 401, message: '401 Incorrect API key provided: sk-••••6789' })
      expect(masked.error).toEqual({ message: 'Incorrect API key provided: sk-••••6789', nested: ['sk-••••6789'] })
      expect(masked.stack).not.toContain(configured)
      const clean = { status: 500, body: { message: 'overloaded' } }
      expect(withoutKeys(clean)).toBe(clean)
    })
  })

  it('writes a record\'s key only as set or not set', () => {
    expect(withKeyHidden({ key: 'a', apiKey: 'sk-0123456789abcdef' })).toEqual({ key: 'a', apiKey: '已设置' })
    expect(withKeyHidden({ key: 'b', apiKey: '' })).toEqual({ key: 'b', apiKey: '未设置' })
  })
})
