import { readFile } from 'node:fs/promises'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { truncateByPopping } from './eventListTruncation'

// The tests run from the repository's root.
const modules = join(process.cwd(), 'node_modules/')

describe('truncateByPopping', () => {
  it.each([
    ['micromark/lib/create-tokenizer.js', 'context.events.pop()'],
    ['micromark/dev/lib/create-tokenizer.js', 'context.events.pop()'],
    ['micromark-extension-gfm-table/lib/edit-map.js', 'events.pop()'],
    ['micromark-extension-gfm-table/dev/lib/edit-map.js', 'events.pop()'],
  ])('replaces the one shortening by length in %s', async (file, pop) => {
    const id = `${modules}${file}`
    const changed = truncateByPopping(await readFile(id, 'utf8'), id) ?? ''
    expect(changed).not.toMatch(/events\.length = (?!0)/)
    expect(changed.split(pop)).toHaveLength(2)
  })

  it('leaves any other module alone', () => {
    expect(truncateByPopping('list.length = 0', '/app/node_modules/micromark/lib/parse.js')).toBeUndefined()
  })

  it.each([
    ['none', 'function restore() {}'],
    ['two', 'context.events.length = startEventsIndex;\ncontext.events.length = startEventsIndex'],
  ])('stops the build on a tokenizer with %s', (_name, code) => {
    expect(() => truncateByPopping(code, '/app/node_modules/micromark/lib/create-tokenizer.js')).toThrow(/expected one shortening/)
  })
})
