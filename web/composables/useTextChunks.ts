import { computed, type Ref } from 'vue'

/** A chunk is closed at the first line break after this many characters. */
const CHUNK_LENGTH = 2048

/**
 * A text that grows at its end, cut into chunks at line breaks. Closed chunks keep the same string object from
 * one update to the next, so a view that draws one text node per chunk rewrites only the last one: a streamed
 * piece costs the same however long the text has grown.
 */
export function useTextChunks(text: Ref<string>) {
  let closed: string[] = []
  let closedText = ''

  return computed(() => {
    const value = text.value
    if (value.slice(0, closedText.length) !== closedText) {
      closed = []
      closedText = ''
    }
    for (;;) {
      const cut = value.indexOf('\n', closedText.length + CHUNK_LENGTH)
      if (cut < 0) break
      const chunk = value.slice(closedText.length, cut + 1)
      closed.push(chunk)
      closedText += chunk
    }
    return [...closed, value.slice(closedText.length)]
  })
}
