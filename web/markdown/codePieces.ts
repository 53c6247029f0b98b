import { highlightPart } from './highlight'

/**
 * Highlights a long code block piece by piece, a bounded amount of work per step, so that no step holds the page's
 * thread for long and a block that grows at its end (a streaming answer) never has its finished pieces highlighted
 * again. The markup of the pieces, joined, is the markup of highlighting the whole code at once:
 *
 * - a piece ends after a line end where the highlighter is back at its grammar's top level, so the next piece
 *   starts from the state a fresh highlight starts from;
 * - a grammar may read past a line end before deciding what it read (a comma that opens the arguments of an arrow
 *   function on the next line, say), so a cut is kept only if highlighting the piece with the lines after it gives
 *   the piece's markup followed by the markup of those lines highlighted alone.
 *
 * Code that stays inside one construct for longer than the longest window (a string literal of many kilobytes) is
 * cut there anyway: each step stays bounded, and only such code can be highlighted other than as a whole.
 */
export interface CodePiece {
  /** Where the piece starts and ends in the code; every piece but the last ends just after a line end. */
  start: number
  end: number
  /** Its markup, once highlighted. */
  html?: string
}

/** A piece is about this long, or as many times two as it takes to reach a cut. */
const PIECE_LENGTH = 2 * 1024
const LONGEST_WINDOW = 32 * 1024
/** The lines after a cut read to check it: at least this many characters, to the end of a line. */
const LOOKAHEAD = 256

/**
 * The end of the first line that ends at or after `from`, just after its line end; -1 if none ends there. A line
 * that is empty is passed over: a piece whose last line is empty would not show that line once drawn (see
 * `pieceText`).
 */
function cutAfter(code: string, from: number): number {
  for (let end = code.indexOf('\n', from); end >= 0; end = code.indexOf('\n', end + 1)) {
    const before = code.charCodeAt(end - 1)
    if (end > 0 && before !== 10 && before !== 13) return end + 1
  }
  return -1
}

export class CodePieces {
  private code = ''
  /** The language asked for, and the one highlighted with: none once the grammar failed on this code. */
  private asked = ''
  private language = ''
  private final = false
  private settled: Required<CodePiece>[] = []
  private window = PIECE_LENGTH
  /** Nothing more can be highlighted before the code grows. */
  private waiting = false

  /** Gives the code as it is now; `final` once it no longer grows. Pieces that still hold are kept. */
  setCode(code: string, language: string, final: boolean): void {
    const end = this.highlightedEnd
    if (language !== this.asked || code.length < end || !code.startsWith(this.code.slice(0, end))) {
      this.settled = []
      this.window = PIECE_LENGTH
      this.asked = language
      this.language = language
    }
    this.code = code
    this.final = final
    this.waiting = false
  }

  /** How much of the code is highlighted, from its start. */
  get highlightedEnd(): number {
    return this.settled.length === 0 ? 0 : this.settled[this.settled.length - 1].end
  }

  /** Whether a step would do anything: code is left to highlight, and enough of it to cut a piece. */
  get hasWork(): boolean {
    return !this.waiting && this.highlightedEnd < this.code.length
  }

  /** The highlighted pieces, then the rest of the code in pieces of about the same length, not yet highlighted. */
  pieces(): CodePiece[] {
    const pieces: CodePiece[] = this.settled.slice()
    for (let start = this.highlightedEnd; start < this.code.length; ) {
      const cut = cutAfter(this.code, start + PIECE_LENGTH)
      const end = cut < 0 ? this.code.length : cut
      pieces.push({ start, end })
      start = end
    }
    return pieces
  }

  /** Highlights the next piece, or tries a longer one. */
  step(): void {
    const { code, language } = this
    if (!this.hasWork) return
    const start = this.highlightedEnd
    const cut = cutAfter(code, start + this.window)
    if (cut < 0 || cut === code.length) {
      if (!this.final) {
        this.waiting = true
        return
      }
      const rest = highlightPart(code.slice(start), language)
      return rest.failed ? this.giveUpGrammar() : this.settle(code.length, rest.html)
    }
    const part = highlightPart(code.slice(start, cut), language)
    if (part.failed) return this.giveUpGrammar()
    const lastChance = this.window >= LONGEST_WINDOW
    if (part.atTop || lastChance) {
      const lookEnd = code.indexOf('\n', cut + LOOKAHEAD)
      if (lookEnd < 0 && !this.final) {
        this.waiting = true
        return
      }
      const checkEnd = lookEnd < 0 ? code.length : lookEnd + 1
      if (lastChance || highlightPart(code.slice(start, checkEnd), language).html === part.html + highlightPart(code.slice(cut, checkEnd), language).html) {
        this.settle(cut, part.html)
        return
      }
    }
    this.window *= 2
  }

  private settle(end: number, html: string): void {
    this.settled.push({ start: this.highlightedEnd, end, html })
    this.window = PIECE_LENGTH
  }

  /** The grammar threw on this code: the whole block is shown as plain code, as a short one would be. */
  private giveUpGrammar(): void {
    this.settled = []
    this.language = ''
    this.window = PIECE_LENGTH
  }
}

/**
 * The text of a piece as it is drawn, each piece a block of its own: without the line end that closes it, which the
 * block's own end stands for (kept, a selection copied across pieces would gain an empty line at each).
 */
export function pieceText(code: string, piece: CodePiece): string {
  return piece.end < code.length ? code.slice(piece.start, piece.end - 1) : code.slice(piece.start, piece.end)
}

/** The same for a piece's markup: the closing line end is the last one in it (markup adds none of its own). */
export function pieceMarkup(code: string, piece: Required<CodePiece>): string {
  if (piece.end >= code.length) return piece.html
  const lineEnd = piece.html.lastIndexOf('\n')
  return piece.html.slice(0, lineEnd) + piece.html.slice(lineEnd + 1)
}
