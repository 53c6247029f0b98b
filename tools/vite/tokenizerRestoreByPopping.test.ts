import { readFile } from 'node:fs/promises'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { restoreTokenizerEvents } from './tokenizerRestoreByPopping'

const micromark = fileURLToPath(new URL('../../node_modules/micromark/', import.meta.url))

describe('restoreTokenizerEvents', () => {
  it.each(['lib/create-tokenizer.js', 'dev/lib/create-tokenizer.js'])('replaces the one truncation in the parser\'s %s', async (file) => {
    const code = await readFile(join(micromark, file), 'utf8')
    const restored = restoreTokenizerEvents(code, file)
    expect(restored).not.toMatch(/events\.length = /)
    expect(restored.match(/while \(context\.events\.length > startEventsIndex\) context\.events\.pop\(\);/g)).toHaveLength(1)
  })

  it.each([
    ['no truncation', 'function restore() {}'],
    ['two truncations', 'context.events.length = startEventsIndex;\ncontext.events.length = startEventsIndex'],
  ])('stops the build on a tokenizer with %s', (_name, code) => {
    expect(() => restoreTokenizerEvents(code, 'create-tokenizer.js')).toThrow(/expected one truncation/)
  })
})
