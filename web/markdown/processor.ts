import { unified } from 'unified'
import remarkParse from 'remark-parse'
import remarkGfm from 'remark-gfm'
import type { Root } from 'mdast'
import { plainLineTree } from './plainLine'

/** The Markdown parser of answers: CommonMark with the GFM extensions (tables, strikethrough, task lists, autolink literals, footnotes). */
export function createMarkdownProcessor() {
  return unified().use(remarkParse).use(remarkGfm)
}

export type MarkdownProcessor = ReturnType<typeof createMarkdownProcessor>

/** Only the parse step runs: the syntax tree is mapped to view nodes by hand, never through HTML. */
export function parseMarkdown(processor: MarkdownProcessor, text: string): Root {
  return plainLineTree(text) ?? processor.parse(text)
}
