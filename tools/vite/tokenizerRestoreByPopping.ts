import type { Plugin } from 'vite'

/**
 * The Markdown parser's tokenizer tries a construct, and when it does not match puts its event list back by setting
 * the list's length. WebKit's script engine copies the whole array on such a shortening, so a paragraph that tries
 * and drops a construct at every word (an e-mail address, by the autolink extension) parses in time that grows with
 * the square of its length: 3.4 s for 512 KB of plain words, 16 s for 1 MB, where V8 takes half a second. Removing
 * the dropped events one by one costs what was dropped. The events kept, and so the tree, are the same.
 *
 * The tokenizer ships as a production and a development build; each must hold the statement exactly once, or the
 * build stops, so that an upgrade of the parser cannot silently undo this.
 */
const TOKENIZER = /\/node_modules\/micromark\/(?:dev\/)?lib\/create-tokenizer\.js$/
const TRUNCATION = /context\.events\.length = startEventsIndex;?/g
const BY_POPPING = 'while (context.events.length > startEventsIndex) context.events.pop();'

export function restoreTokenizerEvents(code: string, id: string): string {
  const found = code.match(TRUNCATION)?.length ?? 0
  if (found !== 1) throw new Error(`${id}: expected one truncation of the event list on restore, found ${found}`)
  return code.replace(TRUNCATION, BY_POPPING)
}

export function tokenizerRestoreByPopping(): Plugin {
  return {
    name: 'paldrix-tokenizer-restore-by-popping',
    transform(code, id) {
      return TOKENIZER.test(id.split('?')[0]) ? { code: restoreTokenizerEvents(code, id), map: null } : null
    },
  }
}
