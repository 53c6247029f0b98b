import type { Plugin } from 'vite'

/**
 * Runs the top-level code of the named, already bundled libraries inside a function of their own, at the same
 * point of the page's start as before.
 *
 * The build joins every module into one chunk whose top level is a single, very large block of code. WebKit's
 * script engine only interprets a block that size, so a library that builds tables in loops when it loads
 * (posthog-js fills its compression tables) spends hundreds of milliseconds there on a machine without spare
 * processor time. Inside a function of its own the same code is compiled like any other function.
 *
 * Only libraries shipped as one file of the shape `import ...; <code>; export { local as name, ... }` qualify,
 * and only those whose exported values do not change after they have loaded: the exports become constants. Any
 * other shape stops the build, so that an upgrade of such a library cannot silently undo this.
 */
export function functionScopedLibraries(packages: readonly string[]): Plugin {
  const folders = packages.map((name) => `/node_modules/${name}/`)
  return {
    name: 'paldrix-function-scoped-libraries',
    apply: 'build',
    transform(code, id) {
      if (!folders.some((folder) => id.includes(folder)) || !/\.m?js$/.test(id)) return null
      return { code: wrapModuleBody(code, this.parse(code) as unknown as ProgramNode, id), map: null }
    },
  }
}

interface SourceNode {
  type: string
  start: number
  end: number
}

interface ExportSpecifierNode extends SourceNode {
  local: { type: string; name?: string; value?: unknown }
  exported: { type: string; name?: string; value?: unknown }
}

interface ProgramNode extends SourceNode {
  body: (SourceNode & { declaration?: unknown; source?: unknown; specifiers?: ExportSpecifierNode[] })[]
}

function specifierName(node: ExportSpecifierNode['local']): string {
  return node.type === 'Identifier' ? String(node.name) : String(node.value)
}

/** Export names that are not identifiers (`export { a as "b-c" }`) stay quoted. */
function exportName(name: string): string {
  return /^[A-Za-z_$][\w$]*$/.test(name) ? name : JSON.stringify(name)
}

/** The module with its imports first, its body run by an arrow function, and its exports taken from the result. */
export function wrapModuleBody(code: string, program: ProgramNode, id: string): string {
  const imports: string[] = []
  const exported: { local: string; name: string }[] = []
  let body = ''
  let copiedUpTo = 0
  for (const statement of program.body) {
    if (statement.type === 'ImportDeclaration') {
      imports.push(code.slice(statement.start, statement.end))
    } else if (statement.type === 'ExportNamedDeclaration' && !statement.declaration && !statement.source) {
      for (const specifier of statement.specifiers ?? []) {
        exported.push({ local: specifierName(specifier.local), name: specifierName(specifier.exported) })
      }
    } else if (statement.type.startsWith('Export')) {
      throw new Error(`${id}: ${statement.type} is not supported here; only a final export list is`)
    } else {
      continue
    }
    body += code.slice(copiedUpTo, statement.start)
    copiedUpTo = statement.end
  }
  body += code.slice(copiedUpTo)

  const locals = exported.map((_, index) => `__scoped${index}`)
  const list = exported.map((entry, index) => `${locals[index]} as ${exportName(entry.name)}`)
  return [
    ...imports,
    `const [${locals.join(', ')}] = (() => {`,
    body,
    `return [${exported.map((entry) => entry.local).join(', ')}];`,
    '})();',
    list.length ? `export { ${list.join(', ')} };` : '',
  ].join('\n')
}
