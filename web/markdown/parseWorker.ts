// Parses Markdown off the page's thread (see ./offThreadParse): the page sends a text with its id, the worker answers
// the id with the text's top-level nodes in parcels (see ./treeParcels), or without them when the parser failed.
import type { RootContent } from 'mdast'
import { createMarkdownProcessor, parseMarkdown } from './processor'
import { packNodes } from './treeParcels'

const processor = createMarkdownProcessor()

self.onmessage = (event: MessageEvent<{ id: number; text: string }>) => {
  const { id, text } = event.data
  let nodes: RootContent[]
  try {
    nodes = parseMarkdown(processor, text).children
  } catch {
    self.postMessage({ id })
    return
  }
  const parcels = packNodes(nodes)
  parcels.forEach((parcel, index) => self.postMessage({ id, parcel, last: index === parcels.length - 1 }))
}
