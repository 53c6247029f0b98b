import { cutBeforeSplitPair } from '@/lib/textCuts'

/**
 * Where a piece of `text` that starts at `start` and holds at most `size` characters ends best: after its last line
 * break, else its last space, if that leaves the piece at least half full; -1 if neither does.
 */
export function softCut(text: string, start: number, size: number): number {
  const window = text.slice(start, start + size)
  let cut = window.lastIndexOf('\n') + 1
  if (cut < size / 2) cut = window.lastIndexOf(' ') + 1
  return cut < size / 2 ? -1 : start + cut
}

/**
 * Cuts plain text into pieces of at most about `size` characters, at a line break or else a space where one is
 * near, so that a long text is laid out piece by piece. Answers each piece's start and end.
 */
export function plainPieces(text: string, size: number): { start: number; end: number }[] {
  const pieces: { start: number; end: number }[] = []
  let start = 0
  while (text.length - start > size) {
    const soft = softCut(text, start, size)
    const end = soft >= 0 ? soft : cutBeforeSplitPair(text, start + size)
    pieces.push({ start, end })
    start = end
  }
  pieces.push({ start, end: text.length })
  return pieces
}
