import { cutBeforeSplitPair } from '@/lib/textCuts'

/**
 * Cuts plain text into pieces of at most about `size` characters, at a line break or else a space where one is
 * near, so that a long text is laid out piece by piece. Answers each piece's start and end.
 */
export function plainPieces(text: string, size: number): { start: number; end: number }[] {
  const pieces: { start: number; end: number }[] = []
  let start = 0
  while (text.length - start > size) {
    const window = text.slice(start, start + size)
    let cut = window.lastIndexOf('\n') + 1
    if (cut < size / 2) cut = window.lastIndexOf(' ') + 1
    if (cut < size / 2) cut = size
    const end = cutBeforeSplitPair(text, start + cut)
    pieces.push({ start, end })
    start = end
  }
  pieces.push({ start, end: text.length })
  return pieces
}
