// Parses Markdown off the page's thread (see ./offThreadParse): the page sends a text, the worker answers its
// top-level nodes, or nothing when the parser failed.
import { createMarkdownProcessor } from './processor'

const processor = createMarkdownProcessor()

self.onmessage = (event: MessageEvent<{ text: string }>) => {
  try {
    self.postMessage({ nodes: processor.parse(event.data.text).children })
  } catch {
    self.postMessage({})
  }
}
