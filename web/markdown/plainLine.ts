import type { Root } from 'mdast'

/**
 * One line of prose with nothing the parser reads as syntax is one paragraph holding one text, the line itself: the
 * tree is made here without the parser, whose events for a line of megabytes take seconds and gigabytes (a token at
 * every word, where the autolink extension tries an e-mail address).
 *
 * Such a line starts with a letter (no block starts so, and nothing is stripped before it), ends with no space or tab
 * (which a paragraph drops), and holds no line ending, control character (tabs and NUL are changed), character that
 * starts or closes inline syntax, and nothing an autolink literal starts with. Anything else goes to the parser.
 */
const STARTS_PLAIN = /^\p{L}/u
const ENDS_PLAIN = /[^ \t]$/
const SYNTAX = /[\u0000-\u001f\u007f\\`*_[\]!<>&~@|]|www\.|https?:/i

export function plainLineTree(text: string): Root | undefined {
  if (!STARTS_PLAIN.test(text) || !ENDS_PLAIN.test(text) || SYNTAX.test(text)) return undefined
  const position = () => ({ start: { line: 1, column: 1, offset: 0 }, end: { line: 1, column: text.length + 1, offset: text.length } })
  return { type: 'root', children: [{ type: 'paragraph', children: [{ type: 'text', value: text, position: position() }], position: position() }], position: position() }
}
