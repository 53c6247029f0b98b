import { describe, expect, it } from 'vitest'
// @ts-expect-error: the generator is a plain Node script without type declarations.
import { buildManifests, resolveGrant } from './gen-permissions.mjs'

const fileSystem = { commands: [], allowExceptions: {}, grouped: {}, baseDirectories: {}, extraSets: {} }
const plugins = {
  'core:window': { commands: ['hide', 'show'], default: ['allow-show'] },
  shell: { commands: ['open'], default: 'every-allow' },
}
const grant = (permissions: unknown[]) => ({ windows: ['main'], context: 'local', permissions })

describe('permission generator', () => {
  it('refuses a grant that names an unknown permission or namespace', () => {
    const manifests = buildManifests(plugins, fileSystem)
    expect(() => resolveGrant(manifests, grant(['core:window:allow-fly']))).toThrow('unknown permission "core:window:allow-fly"')
    expect(() => resolveGrant(manifests, grant(['nowhere:default']))).toThrow('unknown permission namespace "nowhere"')
  })

  it('adds one entry per grant that names a command and one scope per scoped command', () => {
    const manifests = buildManifests(plugins, fileSystem)
    const scoped = { identifier: 'shell:default', allow: [{ url: 'https://*' }] }
    const { allowed, scopes } = resolveGrant(manifests, grant(['core:window:default', 'core:window:allow-show', scoped, scoped]))
    expect(allowed).toEqual([
      ['plugin:shell|open', [{ windows: ['main'], scopeId: 1 }, { windows: ['main'], scopeId: 2 }]],
      ['plugin:window|show', [{ windows: ['main'], scopeId: null }, { windows: ['main'], scopeId: null }]],
    ])
    expect(scopes.map(({ id }: { id: number }) => id)).toEqual([1, 2])
  })
})
