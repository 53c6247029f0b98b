/** A list of ids kept in the page's local storage, apart from the databases. */
export interface IdNote {
  /** The noted ids; a damaged note is replaced by the ids that it still holds, or removed. */
  read(): string[]
  /** Replaces the note; an empty list removes it. A refused write is logged with the note's failure text. */
  write(ids: readonly string[]): void
  /** Adds the id unless it is noted already. */
  add(id: string): void
  /** Takes the id out of the note. */
  remove(id: string): void
}

function parsedIds(stored: string): unknown[] | undefined {
  try {
    const parsed: unknown = JSON.parse(stored)
    return Array.isArray(parsed) ? parsed : undefined
  } catch {
    return undefined
  }
}

export function idNote(key: string, failureText: string): IdNote {
  function write(ids: readonly string[]): void {
    try {
      if (ids.length === 0) localStorage.removeItem(key)
      else localStorage.setItem(key, JSON.stringify(ids))
    } catch (error) {
      console.error(failureText, error)
    }
  }
  function read(): string[] {
    const stored = localStorage.getItem(key)
    if (stored === null) return []
    const parsed = parsedIds(stored) ?? []
    const ids = parsed.filter((id): id is string => typeof id === 'string' && id !== '')
    if (ids.length === 0 || ids.length !== parsed.length) write(ids)
    return ids
  }
  return {
    read,
    write,
    add(id) {
      const ids = read()
      if (!ids.includes(id)) write([...ids, id])
    },
    remove(id) {
      const ids = read()
      if (ids.includes(id)) write(ids.filter((noted) => noted !== id))
    },
  }
}
