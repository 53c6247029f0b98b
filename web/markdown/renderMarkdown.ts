import { getCurrentScope, h, onScopeDispose, type VNode } from 'vue'
import { createMarkdownProcessor, parseMarkdown, type MarkdownProcessor } from './processor'
import { mapNode } from './nodes'

export interface MarkdownRenderer {
  processor: MarkdownProcessor
  /** The view nodes of a text, one per top-level block; never throws. */
  renderMarkdown(text: string): VNode[]
}

/**
 * Shown in place of a text that could not be rendered: the notice, and under it the whole text as
 * plain text, so that nothing the model wrote is hidden.
 */
export function renderFailure(text: string): VNode {
  return h('div', { class: 'markdown-error' }, [
    h('div', { class: 'markdown-error-notice' }, 'Markdown 渲染失败'),
    h('div', { class: 'markdown-error-text' }, text),
  ])
}

function createMarkdownRenderer(): MarkdownRenderer {
  const processor = createMarkdownProcessor()
  return {
    processor,
    renderMarkdown(text) {
      try {
        return mapNode(parseMarkdown(processor, text))
      } catch (error) {
        console.error('Markdown 渲染失败:', error)
        return [renderFailure(text)]
      }
    },
  }
}

let shared: MarkdownRenderer | undefined
let users = 0

/**
 * The renderer shared by every view that renders Markdown: made at the first use, and dropped when
 * the last view using it goes away.
 */
export function useMarkdownRenderer(): MarkdownRenderer {
  shared ??= createMarkdownRenderer()
  const renderer = shared
  if (getCurrentScope()) {
    users += 1
    onScopeDispose(() => {
      users -= 1
      if (users === 0) shared = undefined
    })
  }
  return renderer
}
