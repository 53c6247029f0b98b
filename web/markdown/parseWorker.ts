// Parses Markdown off the page's thread (see ./offThreadParse): the page sends a text with its id, the worker answers
// the id with the text's top-level nodes, or without them when the parser failed.
import { createMarkdownProcessor } from './processor'

const processor = createMarkdownProcessor()

self.onmessage = (event: MessageEvent<{ id: number; text: string }>) => {
  const { id, text } = event.data
  try {
    self.postMessage({ id, nodes: processor.parse(text).children })
  } catch {
    self.postMessage({ id })
  }
}
