import { computed, type Ref } from 'vue'

/** A chunk is closed at the first line break after this many characters. */
const CHUNK_LENGTH = 2048

/**
 * A text that grows at its end (live reasoning), cut into chunks at line breaks. Closed chunks keep the same
 * string object from one update to the next, so a view that draws one text node per chunk rewrites only the last
 * one. A longer text is taken to have grown at its end: only the characters it gained are read, because a long
 * string that grew by concatenation is copied whole by the engine as soon as a slice reaches across its parts.
 * A shorter text starts over.
 */
export function useTextChunks(text: Ref<string>) {
  let closed: string[] = []
  let open = ''
  let seen = ''

  return computed(() => {
    const value = text.value
    if (value.length >= seen.length && seen !== '') open += value.slice(seen.length)
    else {
      closed = []
      open = value
    }
    seen = value
    for (let cut = open.indexOf('\n', CHUNK_LENGTH); cut >= 0; cut = open.indexOf('\n', CHUNK_LENGTH)) {
      closed.push(open.slice(0, cut + 1))
      open = open.slice(cut + 1)
    }
    return [...closed, open]
  })
}
