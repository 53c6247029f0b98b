import type { Root } from 'mdast'

/**
 * Syntax trees of finished texts, by text, so that a message drawn again (scrolled back into view, its
 * conversation opened again) is not parsed again. Bounded by entries and by the characters of their texts; the
 * least recently used go first.
 */
const MAX_ENTRIES = 400
const MAX_CHARACTERS = 1_000_000

const trees = new Map<string, Root>()
let characters = 0

export function cachedParse(text: string, parse: (text: string) => Root): Root {
  const cached = trees.get(text)
  if (cached) {
    // Moved to the end: the most recently used.
    trees.delete(text)
    trees.set(text, cached)
    return cached
  }
  const tree = parse(text)
  if (text.length > MAX_CHARACTERS) return tree
  trees.set(text, tree)
  characters += text.length
  for (const [oldest] of trees) {
    if (trees.size <= MAX_ENTRIES && characters <= MAX_CHARACTERS) break
    trees.delete(oldest)
    characters -= oldest.length
  }
  return tree
}

/** Forgets every tree (for tests). */
export function clearParseCache(): void {
  trees.clear()
  characters = 0
}
