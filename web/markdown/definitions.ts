import type { Node, Root, RootContent } from 'mdast'

/**
 * Reference links and footnote calls are read as such only when their label is defined somewhere in the whole
 * text, before or after them. A part of a text parsed on its own is therefore given the labels defined in the
 * rest of the text, as definitions written ahead of it; what a definition points to plays no part in the tree.
 */
export interface Definitions {
  /** One definition per label, as Markdown, each closed by a blank line; in first-seen order. */
  readonly lines: readonly string[]
  /** The same, as one string: equal keys mean equal definitions. */
  readonly key: string
}

const CLOSING_BREAK = '***\n\n'

export const NO_DEFINITIONS: Definitions = { lines: [], key: '' }

/** The definitions among `nodes` and everything in them; walks without recursion (trees may nest deep). */
export function definitionsIn(nodes: readonly Node[]): string[] {
  const found: string[] = []
  const pending: Node[] = [...nodes].reverse()
  while (pending.length > 0) {
    const node = pending.pop()!
    if (node.type === 'definition') found.push(`[${(node as { label?: string }).label ?? ''}]: x\n\n`)
    else if (node.type === 'footnoteDefinition') found.push(`[^${(node as { label?: string }).label ?? ''}]: x\n\n`)
    const children = (node as { children?: Node[] }).children
    if (children) for (let index = children.length - 1; index >= 0; index -= 1) pending.push(children[index])
  }
  return found
}

/** The union of definition lists, each label once, in order. */
export function joinDefinitions(...lists: (readonly string[])[]): Definitions {
  const lines = [...new Set(lists.flat())]
  return lines.length === 0 ? NO_DEFINITIONS : { lines, key: lines.join('') }
}

/**
 * Parses `text` as a part of a text whose other parts define `definitions`. Answers the part's own top-level
 * nodes, with their offsets in the part's parse shifted by `offset` (the length of the written-ahead definitions);
 * undefined while `parse` has no tree yet (see ./offThreadParse).
 */
export function parseWithDefinitions(
  parse: (text: string) => Root | undefined,
  text: string,
  definitions: Definitions,
): { nodes: RootContent[]; offset: number } | undefined {
  // The break closes the last footnote definition, which would otherwise take in an indented first line of the part.
  const ahead = definitions.lines.length === 0 ? '' : definitions.key + CLOSING_BREAK
  const children = parse(ahead + text)?.children
  if (children === undefined) return undefined
  if (ahead === '') return { nodes: children, offset: 0 }
  const count = definitions.lines.length
  children.slice(0, count + 1).forEach((node, index) => {
    const expected = index === count ? node.type === 'thematicBreak' : node.type === 'definition' || node.type === 'footnoteDefinition'
    if (!expected) throw new Error('Markdown definitions written ahead did not parse as such')
  })
  return { nodes: children.slice(count + 1), offset: ahead.length }
}
