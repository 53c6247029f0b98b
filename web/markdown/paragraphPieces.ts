import type { PhrasingContent } from 'mdast'
import { cutBeforeSplitPair } from '@/lib/textCuts'
import { softCut } from './plainPieces'

/**
 * Cuts the content of a huge paragraph (megabytes on one line) into pieces of about `size` characters, so that it is
 * laid out piece by piece, only near the screen. Texts are cut at a space or line end where one is near, else
 * anywhere but inside a character; anything else (emphasis, a link, inline code) stays whole in one piece. Joined in
 * order, the pieces are the paragraph's content.
 */
export function paragraphPieces(children: readonly PhrasingContent[], size: number): PhrasingContent[][] {
  const pieces: PhrasingContent[][] = []
  let piece: PhrasingContent[] = []
  let length = 0
  const close = () => {
    if (piece.length > 0) pieces.push(piece)
    piece = []
    length = 0
  }
  for (const child of children) {
    if (child.type !== 'text') {
      piece.push(child)
      length += (child.position?.end.offset ?? 0) - (child.position?.start.offset ?? 0)
      if (length >= size) close()
      continue
    }
    let value = child.value
    while (length + value.length > size) {
      const room = size - length
      let cut = softCut(value, 0, room)
      if (cut < 0) {
        // No space near the end of the room: the piece closes before this text, or, empty, takes as much as fits.
        if (length > 0) {
          close()
          continue
        }
        cut = cutBeforeSplitPair(value, room)
      }
      piece.push({ type: 'text', value: value.slice(0, cut) })
      close()
      value = value.slice(cut)
    }
    if (value) {
      piece.push({ type: 'text', value })
      length += value.length
    }
  }
  close()
  return pieces
}
