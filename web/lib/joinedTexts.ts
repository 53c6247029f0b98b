// A streamed answer grows by appending pieces. The engine keeps such a string as a chain of its pieces, and reading
// any part of it (even a slice of its last characters) first copies the whole chain into one new string: done for
// each piece, a long answer would cost its whole length per piece, in time and in garbage. So the texts that grow
// are joined here, and a reader that wants what a text gained since it last looked gets it from the pieces.
import { lastAtOrBelow } from './sortedSearch'

interface JoinedText {
  /** The text as it stands after its last piece. */
  text: string
  /** The pieces kept, oldest first, and the length of the text before each. */
  pieces: string[]
  starts: number[]
  /** The characters of the pieces kept. */
  keptLength: number
}

/** The texts that grew last, newest last: a few answers stream at once at most. */
const TEXTS_KEPT = 4
/** A reader further behind than this many pieces or characters reads the text itself instead. */
const PIECES_KEPT = 4096
const CHARACTERS_KEPT = 256 * 1024

const joinedTexts: JoinedText[] = []

/** Whether `entry` holds `text`: the same string, compared by length first so that other texts cost nothing. */
function holds(entry: JoinedText, text: string): boolean {
  return entry.text.length === text.length && entry.text === text
}

/**
 * Drops the oldest pieces of an entry beyond what it keeps, once it holds twice that: dropping a piece moves every
 * piece after it, so pieces are dropped many at a time, not one per piece added.
 */
function trim(entry: JoinedText): void {
  if (entry.pieces.length <= 2 * PIECES_KEPT && entry.keptLength <= 2 * CHARACTERS_KEPT) return
  let drop = 0
  while (entry.pieces.length - drop > PIECES_KEPT || (entry.keptLength > CHARACTERS_KEPT && drop < entry.pieces.length - 1)) {
    entry.keptLength -= entry.pieces[drop].length
    drop += 1
  }
  if (drop === 0) return
  entry.pieces.splice(0, drop)
  entry.starts.splice(0, drop)
}

/** `text` with `piece` appended; `gainedAtEnd` then finds the piece without reading `text`. */
export function appendPiece(text: string, piece: string): string {
  if (piece === '') return text
  const grown = text + piece
  let entry = joinedTexts.find((each) => holds(each, text))
  if (entry) {
    joinedTexts.splice(joinedTexts.indexOf(entry), 1)
  } else {
    entry = { text, pieces: [], starts: [], keptLength: 0 }
    if (joinedTexts.length >= TEXTS_KEPT) joinedTexts.shift()
  }
  joinedTexts.push(entry)
  entry.pieces.push(piece)
  entry.starts.push(text.length)
  entry.keptLength += piece.length
  entry.text = grown
  trim(entry)
  return grown
}

/** The pieces of `entry` from character `from` on, or undefined when they are no longer kept. */
function piecesFrom(entry: JoinedText, from: number): string | undefined {
  const { starts, pieces } = entry
  if (starts.length === 0 || from < starts[0]) return undefined
  const low = lastAtOrBelow(starts, from)
  return pieces[low].slice(from - starts[low]) + pieces.slice(low + 1).join('')
}

/**
 * The characters `text` gained at its end since `previous`, for a text known to grow only at its end (a streamed
 * answer); undefined when it cannot have (nothing before, or shorter now). The earlier part is not compared, and a
 * text joined by `appendPiece` is not read at all.
 */
export function gainedAtEnd(previous: string, text: string): string | undefined {
  if (previous === '' || text.length < previous.length) return undefined
  const entry = joinedTexts.find((each) => holds(each, text))
  return (entry && piecesFrom(entry, previous.length)) ?? text.slice(previous.length)
}
