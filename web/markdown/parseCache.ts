import type { RootContent } from 'mdast'

/**
 * The top-level syntax nodes of finished texts, by text, so that a message drawn again (scrolled back into view,
 * its conversation opened again) is not parsed again. Bounded by entries and by the characters of their texts;
 * the least recently used go first.
 */
const MAX_ENTRIES = 400
const MAX_CHARACTERS = 1_000_000

const entries = new Map<string, readonly RootContent[]>()
let characters = 0

export function cachedBlocks(text: string): readonly RootContent[] | undefined {
  const cached = entries.get(text)
  if (cached) {
    // Moved to the end: the most recently used.
    entries.delete(text)
    entries.set(text, cached)
  }
  return cached
}

export function storeBlocks(text: string, nodes: readonly RootContent[]): void {
  if (text.length > MAX_CHARACTERS || entries.has(text)) return
  entries.set(text, nodes)
  characters += text.length
  for (const [oldest] of entries) {
    if (entries.size <= MAX_ENTRIES && characters <= MAX_CHARACTERS) break
    entries.delete(oldest)
    characters -= oldest.length
  }
}

/** Forgets every entry (for tests). */
export function clearParseCache(): void {
  entries.clear()
  characters = 0
}
