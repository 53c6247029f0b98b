import type { Plugin } from 'vite'

/**
 * The Markdown parser shortens its list of events by setting the list's length: the tokenizer when it puts the list
 * back after a construct that did not match, the table extension once per edit of a table's events. WebKit's script
 * engine copies the whole array on such a shortening, so in WebKit a text parses in time that grows with the square
 * of its length: a paragraph that tries and drops a construct at every word (an e-mail address, by the autolink
 * extension) took 3.4 s at 512 KB and 16 s at 1 MB, a table of 3,000 rows 7 s, where V8 takes a fraction of that.
 * Removing the dropped events one by one costs what was dropped; the events kept, and so the tree, are the same.
 *
 * The parser ships as a production and a development build; each file must hold its statement exactly once, or the
 * build stops, so that an upgrade of the parser cannot silently undo this.
 */
interface Truncation {
  file: RegExp
  statement: RegExp
  byPopping: string
}

const TRUNCATIONS: readonly Truncation[] = [
  {
    file: /\/node_modules\/micromark\/(?:dev\/)?lib\/create-tokenizer\.js$/,
    statement: /context\.events\.length = startEventsIndex;?/g,
    byPopping: 'while (context.events.length > startEventsIndex) context.events.pop();',
  },
  {
    file: /\/node_modules\/micromark-extension-gfm-table\/(?:dev\/)?lib\/edit-map\.js$/,
    statement: /events\.length = this\.map\[index\]\[0\];?/g,
    byPopping: 'while (events.length > this.map[index][0]) events.pop();',
  },
]

/** The module with its shortening of the event list done by popping; undefined for any other module. */
export function truncateByPopping(code: string, id: string): string | undefined {
  const truncation = TRUNCATIONS.find(({ file }) => file.test(id))
  if (!truncation) return undefined
  const found = code.match(truncation.statement)?.length ?? 0
  if (found !== 1) throw new Error(`${id}: expected one shortening of the event list, found ${found}`)
  return code.replace(truncation.statement, truncation.byPopping)
}

export function eventListTruncationByPopping(): Plugin {
  return {
    name: 'paldrix-event-list-truncation-by-popping',
    transform(code, id) {
      const changed = truncateByPopping(code, id.split('?')[0])
      return changed === undefined ? null : { code: changed, map: null }
    },
  }
}
