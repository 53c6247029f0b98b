#!/usr/bin/env node
// Works out the program's permission data from the declarations under manifest/permissions/ and writes it
// as a C++ header: every namespace's permission manifest, and the resolved grant that the command check reads.
// Usage: node tools/gen-permissions.mjs <declarations folder> <output header>
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const EVERY_ALLOW = 'every-allow'

const permissionName = (command) => command.replaceAll('_', '-')

function commandPermissions(commands, allowExceptions = {}) {
  const permissions = []
  for (const command of commands) {
    const allow = `allow-${permissionName(command)}`
    permissions.push({ identifier: allow, allow: allowExceptions[allow] ?? [command], deny: [] })
    permissions.push({ identifier: `deny-${permissionName(command)}`, allow: [], deny: [command] })
  }
  return permissions
}

function defaultSet(declared, permissions) {
  if (declared === undefined) return null
  const members =
    declared === EVERY_ALLOW
      ? permissions.filter((permission) => permission.identifier.startsWith('allow-')).map(({ identifier }) => identifier)
      : declared
  return { identifier: 'default', members }
}

function makeManifest(key, declaration) {
  const permissions = commandPermissions(declaration.commands)
  return { key, defaultSet: defaultSet(declaration.default, permissions), permissions, sets: [] }
}

// The file-system namespace adds grouped permissions, scope permissions and sets per base directory.
function makeFileSystemManifest(declaration) {
  const permissions = commandPermissions(declaration.commands, declaration.allowExceptions)
  for (const [identifier, allow] of Object.entries(declaration.grouped)) permissions.push({ identifier, allow, deny: [] })

  const folderScopes = {
    '': (variable) => [{ path: variable }, { path: `${variable}/*` }],
    '-index': (variable) => [{ path: variable }],
    '-recursive': (variable) => [{ path: variable }, { path: `${variable}/**` }],
  }
  const sets = []
  for (const [word, folders] of Object.entries(declaration.baseDirectories)) {
    const variables = Array.isArray(folders) ? folders.map((folder) => declaration.baseDirectories[folder]) : [folders]
    for (const [suffix, values] of Object.entries(folderScopes)) {
      permissions.push({ identifier: `scope-${word}${suffix}`, allow: [], deny: [], allowScope: variables.flatMap(values) })
    }
    const pairs = [
      ['-meta', 'read-meta', '-index'],
      ['-meta-recursive', 'read-meta', '-recursive'],
      ['-read', 'read-all', ''],
      ['-read-recursive', 'read-all', '-recursive'],
      ['-write', 'write-all', ''],
      ['-write-recursive', 'write-all', '-recursive'],
    ]
    for (const [setSuffix, grouped, scopeSuffix] of pairs) {
      sets.push({ identifier: `allow-${word}${setSuffix}`, members: [grouped, `scope-${word}${scopeSuffix}`] })
    }
  }
  for (const [identifier, members] of Object.entries(declaration.extraSets)) sets.push({ identifier, members })
  return { key: 'fs', defaultSet: defaultSet(declaration.default, permissions), permissions, sets }
}

const byCodeUnits = (left, right) => (left < right ? -1 : left > right ? 1 : 0)

export function buildManifests(plugins, fileSystem) {
  const manifests = Object.entries(plugins)
    .filter(([key]) => !key.startsWith('$'))
    .map(([key, declaration]) => makeManifest(key, declaration))
  manifests.push(makeFileSystemManifest(fileSystem))
  for (const manifest of manifests) {
    manifest.permissions.sort((left, right) => byCodeUnits(left.identifier, right.identifier))
    manifest.sets.sort((left, right) => byCodeUnits(left.identifier, right.identifier))
    const identifiers = new Set(manifest.permissions.map(({ identifier }) => identifier))
    for (const { identifier } of manifest.sets) {
      if (identifiers.has(identifier)) throw new Error(`${manifest.key}: "${identifier}" is both a permission and a set`)
      identifiers.add(identifier)
    }
  }
  return manifests.sort((left, right) => byCodeUnits(left.key, right.key))
}

/** The page names a command of the namespace "core:x" as "plugin:x|…", of any other namespace "n" as "plugin:n|…". */
const commandKey = (manifestKey, command) =>
  `plugin:${manifestKey.startsWith('core:') ? manifestKey.slice('core:'.length) : manifestKey}|${command}`

function splitIdentifier(qualified) {
  const colon = qualified.lastIndexOf(':')
  if (colon < 0) throw new Error(`permission "${qualified}" names no namespace`)
  return [qualified.slice(0, colon), qualified.slice(colon + 1)]
}

/** Expands a permission or set identifier into the permissions it stands for, with their namespace. */
function expand(manifestsByKey, manifestKey, identifier, seen = new Set()) {
  const manifest = manifestsByKey.get(manifestKey)
  if (!manifest) throw new Error(`unknown permission namespace "${manifestKey}"`)
  const qualified = `${manifestKey}:${identifier}`
  if (seen.has(qualified)) throw new Error(`permission set "${qualified}" contains itself`)
  const permission = manifest.permissions.find((entry) => entry.identifier === identifier)
  if (permission) return [{ manifestKey, permission }]
  const set = identifier === 'default' ? manifest.defaultSet : manifest.sets.find((entry) => entry.identifier === identifier)
  if (!set) throw new Error(`unknown permission "${qualified}"`)
  const inner = new Set(seen).add(qualified)
  return set.members.flatMap((member) =>
    member.includes(':') ? expand(manifestsByKey, ...splitIdentifier(member), inner) : expand(manifestsByKey, manifestKey, member, inner),
  )
}

export function resolveGrant(manifests, capability) {
  if (capability.context !== 'local') throw new Error('only grants for the application\'s own pages are supported')
  const manifestsByKey = new Map(manifests.map((manifest) => [manifest.key, manifest]))
  const allowed = new Map()
  const denied = new Map()
  const scopes = []
  const entryFor = (scopeId) => ({ windows: capability.windows, scopeId })
  const add = (table, key, entry) => table.set(key, [...(table.get(key) ?? []), entry])

  for (const grant of capability.permissions) {
    const { identifier, allow = [], deny = [] } = typeof grant === 'string' ? { identifier: grant } : grant
    for (const { manifestKey, permission } of expand(manifestsByKey, ...splitIdentifier(identifier))) {
      const allowScope = [...(permission.allowScope ?? []), ...allow]
      const denyScope = [...(permission.denyScope ?? []), ...deny]
      for (const command of permission.allow) {
        let scopeId = null
        if (allowScope.length > 0 || denyScope.length > 0) {
          scopeId = scopes.length + 1
          scopes.push({ id: scopeId, allow: allowScope, deny: denyScope })
        }
        add(allowed, commandKey(manifestKey, command), entryFor(scopeId))
      }
      for (const command of permission.deny) add(denied, commandKey(manifestKey, command), entryFor(null))
    }
  }
  const sorted = (table) => [...table.entries()].sort(([left], [right]) => byCodeUnits(left, right))
  return { allowed: sorted(allowed), denied: sorted(denied), scopes }
}

// ---- C++ output ----------------------------------------------------------------------------------------------

const cppString = (text) => JSON.stringify(text)

class HeaderWriter {
  lines = []
  #arrays = new Map()

  /** Declares a constant array once per distinct content and answers its name. */
  array(type, prefix, items) {
    if (items.length === 0) return '{}'
    const body = items.join(', ')
    const key = `${type}|${body}`
    if (!this.#arrays.has(key)) {
      const name = `${prefix}_${this.#arrays.size}`
      this.#arrays.set(key, name)
      this.lines.push(`inline constexpr ${type} ${name}[] = {${body}};`)
    }
    return this.#arrays.get(key)
  }

  texts(items) {
    return this.array('std::string_view', 'texts', items.map(cppString))
  }

  jsonTexts(values) {
    return this.array('std::string_view', 'json_values', values.map((value) => cppString(JSON.stringify(value))))
  }
}

function grantEntries(writer, entries) {
  const items = entries.map(
    ({ windows, scopeId }) =>
      `GrantEntry{ExecutionContext::local, ${writer.texts(windows)}, {}, ${scopeId === null ? 'std::nullopt' : `${scopeId}u`}}`,
  )
  return writer.array('GrantEntry', 'grant_entries', items)
}

function commandTable(writer, name, table) {
  const rows = table.map(([key, entries]) => `    AllowedCommand{${cppString(key)}, ${grantEntries(writer, entries)}},`)
  if (rows.length === 0) return `inline constexpr std::span<const AllowedCommand> ${name}{};`
  return [`inline constexpr AllowedCommand ${name}[] = {`, ...rows, '};'].join('\n')
}

function scopeValues(writer, values) {
  return values === undefined ? 'std::nullopt' : `std::span<const std::string_view>{${writer.jsonTexts(values)}}`
}

export function renderHeader(manifests, grant) {
  const writer = new HeaderWriter()
  const manifestRows = manifests.map((manifest, index) => {
    const permissionRows = manifest.permissions.map(
      (permission) =>
        `    Permission{${cppString(permission.identifier)}, ${writer.texts(permission.allow)}, ${writer.texts(permission.deny)}, ` +
        `${scopeValues(writer, permission.allowScope)}, ${scopeValues(writer, permission.denyScope)}},`,
    )
    const setRow = (set) => `PermissionSet{${cppString(set.identifier)}, ${writer.texts(set.members)}}`
    const permissionsName = `manifest_${index}_permissions`
    const setsName = `manifest_${index}_sets`
    const defaultName = `manifest_${index}_default_set`
    writer.lines.push(
      permissionRows.length
        ? [`inline constexpr Permission ${permissionsName}[] = {`, ...permissionRows, '};'].join('\n')
        : `inline constexpr std::span<const Permission> ${permissionsName}{};`,
      manifest.sets.length
        ? [`inline constexpr PermissionSet ${setsName}[] = {`, ...manifest.sets.map((set) => `    ${setRow(set)},`), '};'].join('\n')
        : `inline constexpr std::span<const PermissionSet> ${setsName}{};`,
    )
    if (manifest.defaultSet) writer.lines.push(`inline constexpr PermissionSet ${defaultName} = ${setRow(manifest.defaultSet)};`)
    const defaultPointer = manifest.defaultSet ? `&${defaultName}` : 'nullptr'
    return `    PermissionManifest{${cppString(manifest.key)}, ${defaultPointer}, ${permissionsName}, ${setsName}},`
  })
  writer.lines.push(`inline constexpr PermissionManifest manifests[] = {`, ...manifestRows, '};')

  writer.lines.push(commandTable(writer, 'allowed_commands', grant.allowed))
  writer.lines.push(commandTable(writer, 'denied_commands', grant.denied))
  const scopeRows = grant.scopes.map(
    (scope) => `    CommandScope{${scope.id}u, ${writer.jsonTexts(scope.allow)}, ${writer.jsonTexts(scope.deny)}},`,
  )
  writer.lines.push([`inline constexpr CommandScope command_scopes[] = {`, ...scopeRows, '};'].join('\n'))
  writer.lines.push(
    'inline constexpr ResolvedPermissionSet resolved_permission_set{false, allowed_commands, denied_commands, command_scopes};',
  )

  return [
    '// Generated by tools/gen-permissions.mjs from manifest/permissions/*.json. Do not edit.',
    '#pragma once',
    '',
    '#include "manifest/permissions/program_permissions.h"',
    '',
    'namespace paldrix::permissions::generated {',
    '',
    ...writer.lines,
    '',
    '}  // namespace paldrix::permissions::generated',
    '',
  ].join('\n')
}

export function generate(declarationsFolder) {
  const read = (name) => JSON.parse(readFileSync(join(declarationsFolder, name), 'utf8'))
  const manifests = buildManifests(read('plugins.json'), read('fs.json'))
  const grant = resolveGrant(manifests, read('capabilities.json'))
  return renderHeader(manifests, grant)
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [declarationsFolder, outputPath] = process.argv.slice(2)
  if (!declarationsFolder || !outputPath) {
    console.error('usage: gen-permissions.mjs <declarations folder> <output header>')
    process.exit(2)
  }
  mkdirSync(dirname(outputPath), { recursive: true })
  writeFileSync(outputPath, generate(declarationsFolder))
}
