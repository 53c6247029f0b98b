/**
 * Cheap checks, by scanning the text once, for Markdown that the parser would take far too long over, or that
 * nests deeper than anyone can read: such text is shown as plain text instead of being parsed.
 */

/** Quotes opened on one line beyond this many. */
const QUOTE_MARKERS_ON_ONE_LINE = /^(?:[ \t]{0,3}>){33}/m
/** A list item indented this far: lists nested about twenty deep and more. */
const DEEPLY_INDENTED_LIST_ITEM = /^[ \t]{40,}(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/m
/** Emphasis and strike-through marks: the parser pairs them at a cost that grows with the square of their count. */
const MAX_EMPHASIS_MARKS = 1500

function countEmphasisMarks(text: string): number {
  let count = 0
  for (let index = 0; index < text.length; index += 1) {
    const code = text.charCodeAt(index)
    // '*', '_', '~'
    if (code === 42 || code === 95 || code === 126) count += 1
  }
  return count
}

export function isCostlyToParse(text: string): boolean {
  return nestsTooDeep(text) || countEmphasisMarks(text) > MAX_EMPHASIS_MARKS
}

/** The part of `isCostlyToParse` that holds whatever thread parses the text: the nesting no one can read. */
export function nestsTooDeep(text: string): boolean {
  return QUOTE_MARKERS_ON_ONE_LINE.test(text) || DEEPLY_INDENTED_LIST_ITEM.test(text)
}
