/**
 * Cuts a long Markdown text into sections that parse on their own as they do within the whole text, by reading
 * its lines once, without parsing: a section may end before a line that starts at its first column, follows a
 * blank line and is outside a fenced code block. (Before such a line every block but a few kinds of raw HTML is
 * closed; a reference definition in one section does not reach links in another.) Sections are cut once they
 * reach `target` characters; a section with no such line in it grows for as long as it must.
 */
export interface Section {
  start: number
  end: number
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/

interface ScanState {
  /** The fence that opened the code block the scan is in, if any. */
  fence: string | undefined
  previousBlank: boolean
}

/** Whether `line` closes the code block opened by `fence`. */
function closesFence(line: string, fence: string): boolean {
  const match = FENCE.exec(line)
  return match !== null && match[1][0] === fence[0] && match[1].length >= fence.length && line.slice(match[0].length).trim() === ''
}

/**
 * The sections of `text`. `previous` are the sections of an earlier text that this one extends: all but the last
 * are kept, and the scan starts again at the last one's start.
 */
export function splitSections(text: string, target: number, previous: readonly Section[] = []): Section[] {
  const sections = previous.slice(0, -1)
  let sectionStart = sections.length > 0 ? sections[sections.length - 1].end : 0
  const state: ScanState = { fence: undefined, previousBlank: false }
  let lineStart = sectionStart
  while (lineStart < text.length) {
    let lineEnd = text.indexOf('\n', lineStart)
    if (lineEnd < 0) lineEnd = text.length
    const line = text.slice(lineStart, lineEnd)
    // Looks no further than the line's first visible character: a line may be megabytes long.
    const blank = !/\S/.test(line)
    if (state.fence !== undefined) {
      if (closesFence(line, state.fence)) state.fence = undefined
    } else {
      const startsAtFirstColumn = !blank && line[0] !== ' ' && line[0] !== '\t'
      if (startsAtFirstColumn && state.previousBlank && lineStart - sectionStart >= target) {
        sections.push({ start: sectionStart, end: lineStart })
        sectionStart = lineStart
      }
      const fence = FENCE.exec(line)
      if (fence) state.fence = fence[1]
    }
    state.previousBlank = blank
    lineStart = lineEnd + 1
  }
  if (sectionStart < text.length || sections.length === 0) sections.push({ start: sectionStart, end: text.length })
  return sections
}

/**
 * Cuts plain text into pieces of at most about `size` characters, at a line break or else a space where one is
 * near, so that a long text is laid out piece by piece. `previous` pieces of an earlier text that this one
 * extends are kept but the last.
 */
export function plainPieces(text: string, size: number, previous: readonly Section[] = []): Section[] {
  const pieces = previous.slice(0, -1)
  let start = pieces.length > 0 ? pieces[pieces.length - 1].end : 0
  while (text.length - start > size) {
    const window = text.slice(start, start + size)
    let cut = window.lastIndexOf('\n') + 1
    if (cut < size / 2) cut = window.lastIndexOf(' ') + 1
    if (cut < size / 2) cut = size
    // Never between the two halves of a surrogate pair.
    const code = text.charCodeAt(start + cut - 1)
    if (code >= 0xd800 && code <= 0xdbff) cut -= 1
    pieces.push({ start, end: start + cut })
    start += cut
  }
  pieces.push({ start, end: text.length })
  return pieces
}
