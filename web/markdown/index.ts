export { default as MarkdownView } from './MarkdownView'
export { useMarkdownRenderer, type MarkdownRenderer } from './renderMarkdown'
