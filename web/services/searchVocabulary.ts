// The pieces of the search index (see searchTerms.ts), held in memory as "words": a query without white space is
// looked up in them, and only the rows of the pieces that contain it are read. The set may hold pieces that no
// message holds any longer (their rows are gone, so they find nothing), but never lacks one that a message
// holds: every indexed write adds its pieces before the write is stored. Its size follows the distinct text.
import type { SearchTerm } from './searchTerms'

/** Stands between the words of the joined text; white space, so no word holds it. */
const SEPARATOR = '\n'

export class SearchVocabulary {
  private words: Set<string> | undefined
  private joined: string | undefined
  private loading: Promise<Set<string>> | undefined
  /** Words of writes made while the words are read: the read may begin before such a write is stored. */
  private notedWhileLoading = new Set<string>()

  /** Adds the words among the terms; before the words are first read, the read finds them in the store. */
  note(terms: Iterable<SearchTerm>): void {
    const into = this.words ?? (this.loading ? this.notedWhileLoading : undefined)
    if (!into) return
    for (const term of terms) {
      if (typeof term !== 'string' || into.has(term)) continue
      into.add(term)
      this.joined = undefined
    }
  }

  /** Forgets the words, for a store whose index was emptied or rebuilt. */
  forget(): void {
    this.words = undefined
    this.joined = undefined
    this.loading = undefined
    this.notedWhileLoading = new Set()
  }

  /** The words that contain the query (which holds no white space); `read` loads the words the first time. */
  async containing(query: string, read: () => Promise<Iterable<string>>): Promise<string[]> {
    const joined = await this.joinedWords(read)
    const found: string[] = []
    let from = 0
    for (;;) {
      const at = joined.indexOf(query, from)
      if (at < 0) return found
      const start = joined.lastIndexOf(SEPARATOR, at) + 1
      const end = joined.indexOf(SEPARATOR, at + query.length)
      found.push(joined.slice(start, end))
      from = end
    }
  }

  /** How many words are held, and their code units (the set and the joined text each hold them once more). */
  size(): { words: number; codeUnits: number } {
    return { words: this.words?.size ?? 0, codeUnits: this.joined?.length ?? 0 }
  }

  private async joinedWords(read: () => Promise<Iterable<string>>): Promise<string> {
    if (!this.words) {
      const loading = (this.loading ??= read().then((words) => new Set(words)))
      const words = await loading
      if (this.loading !== loading) return this.joinedWords(read)
      if (!this.words) {
        for (const word of this.notedWhileLoading) words.add(word)
        this.notedWhileLoading.clear()
        this.words = words
      }
    }
    this.joined ??= `${SEPARATOR}${[...this.words!].join(SEPARATOR)}${SEPARATOR}`
    return this.joined
  }
}
