import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import { build, type Rollup } from 'vite'
import { functionScopedLibraries } from './functionScopedLibraries'

let folder: string | undefined

afterEach(async () => {
  if (folder) await rm(folder, { recursive: true, force: true })
  folder = undefined
})

/** Builds `entry` against a library in node_modules/table-lib/index.mjs, as the page's build would. */
async function buildWith(library: string, entry: string): Promise<string> {
  folder = await mkdtemp(join(tmpdir(), 'paldrix-scoped-'))
  await mkdir(join(folder, 'node_modules/table-lib'), { recursive: true })
  await mkdir(join(folder, 'node_modules/helper-lib'), { recursive: true })
  await writeFile(join(folder, 'node_modules/table-lib/package.json'), JSON.stringify({ name: 'table-lib', module: 'index.mjs' }))
  await writeFile(join(folder, 'node_modules/table-lib/index.mjs'), library)
  await writeFile(join(folder, 'node_modules/helper-lib/package.json'), JSON.stringify({ name: 'helper-lib', module: 'index.mjs' }))
  await writeFile(join(folder, 'node_modules/helper-lib/index.mjs'), 'export const offset = 100\n')
  await writeFile(join(folder, 'main.js'), entry)
  const output = (await build({
    root: folder,
    configFile: false,
    logLevel: 'silent',
    plugins: [functionScopedLibraries(['table-lib'])],
    build: { write: false, minify: false, rollupOptions: { input: join(folder, 'main.js'), preserveEntrySignatures: 'strict' } },
  })) as Rollup.RollupOutput
  return output.output[0].type === 'chunk' ? output.output[0].code : ''
}

const runBundle = (code: string) => import(`data:text/javascript,${encodeURIComponent(code)}`)

describe('functionScopedLibraries', () => {
  it('runs the library inside a function, with the same exports', async () => {
    const code = await buildWith(
      `import { offset } from 'helper-lib'
var table = new Uint16Array(8)
for (var index = 0; index < 8; ++index) table[index] = index * 2 + offset
function lookup(at) { return table[at] }
class Counter { constructor() { this.count = 0 } }
const shared = new Counter()
export { lookup as default, lookup as "look-up", Counter, shared as instance }
`,
      `import lookup, { Counter, instance } from 'table-lib'
import * as everything from 'table-lib'
export const results = [lookup(3), instance instanceof Counter, everything['look-up'] === lookup]
`,
    )
    expect(code).toMatch(/\(\(\) => \{[\s\S]*new Uint16Array\(8\)/)
    const { results } = await runBundle(code)
    expect(results).toEqual([106, true, true])
  })

  it.each([
    ['a declaration exported in place', 'export const value = 1\n'],
    ['a default expression', 'export default 1\n'],
    ['a re-export', "export { offset } from 'helper-lib'\n"],
    ['a star re-export', "export * from 'helper-lib'\n"],
  ])('stops the build for %s', async (_, library) => {
    await expect(buildWith(library, "import * as lib from 'table-lib'\nexport const value = lib\n")).rejects.toThrow(
      /table-lib\/index\.mjs: Export\w+ is not supported here/,
    )
  })
})
