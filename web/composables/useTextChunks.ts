import { gainedAtEnd } from '@/lib/joinedTexts'
import { cutBeforeSplitPair } from '@/lib/textCuts'
import { computed, type Ref } from 'vue'

/** A chunk is closed at the first line break after this many characters... */
const CHUNK_LENGTH = 2048
/** ...or, with no line break that soon, at the last space before this many (or right there, with none). */
const LONGEST_CHUNK = 8192

/** Where the open text's first chunk ends, or -1 while it is still open. */
function chunkEnd(open: string): number {
  const lineBreak = open.indexOf('\n', CHUNK_LENGTH)
  if (lineBreak >= 0 && lineBreak < LONGEST_CHUNK) return lineBreak + 1
  if (open.length <= LONGEST_CHUNK) return -1
  const space = open.lastIndexOf(' ', LONGEST_CHUNK - 1)
  if (space >= CHUNK_LENGTH) return space + 1
  return cutBeforeSplitPair(open, LONGEST_CHUNK)
}

/**
 * A text that grows at its end (live reasoning), cut into chunks, at line breaks where it has them. Closed chunks keep the same
 * string object from one update to the next, so a view that draws one text node per chunk rewrites only the last
 * one. A longer text is taken to have grown at its end (see `gainedAtEnd`); a shorter text starts over.
 */
export function useTextChunks(text: Ref<string>) {
  let closed: string[] = []
  let open = ''
  let seen = ''

  return computed(() => {
    const value = text.value
    const gained = gainedAtEnd(seen, value)
    if (gained !== undefined) open += gained
    else {
      closed = []
      open = value
    }
    seen = value
    for (let cut = chunkEnd(open); cut >= 0; cut = chunkEnd(open)) {
      closed.push(open.slice(0, cut))
      open = open.slice(cut)
    }
    return [...closed, open]
  })
}
