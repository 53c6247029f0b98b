import { createTextVNode, h, type VNode } from 'vue'
import type { List, Nodes, Parents } from 'mdast'
import CodeBlock from './CodeBlock.vue'
import MarkdownImage from './MarkdownImage.vue'
import MarkdownLink from './MarkdownLink.vue'
import { isAllowedLinkAddress, isAllowedPictureSource } from './addresses'

/**
 * Maps a Markdown syntax tree to view nodes by hand. Nothing here ever becomes markup: texts are
 * text nodes, raw HTML is dropped, and addresses pass the scheme checks of ./addresses.
 */

export interface MappingOptions {
  /** The code blocks of this node are still growing (the last block of a streaming answer). */
  live?: boolean
}

function mapChildren(node: Parents, options: MappingOptions): VNode[] {
  const result: VNode[] = []
  for (const child of node.children) result.push(...mapNode(child, options))
  return result
}

function element(tag: string, node: Parents, options: MappingOptions, attributes?: Record<string, unknown>): VNode[] {
  return [h(tag, attributes ?? null, mapChildren(node, options))]
}

function listAttributes(list: List): Record<string, unknown> | undefined {
  return list.ordered && list.start != null && list.start !== 1 ? { start: list.start } : undefined
}

export function mapNode(node: Nodes, options: MappingOptions = {}): VNode[] {
  switch (node.type) {
    case 'root':
      return mapChildren(node, options)
    case 'paragraph':
      return element('p', node, options)
    case 'heading':
      return element(`h${node.depth}`, node, options)
    case 'text':
      return [createTextVNode(node.value)]
    case 'strong':
      return element('strong', node, options)
    case 'emphasis':
      return element('em', node, options)
    case 'delete':
      return element('del', node, options)
    case 'inlineCode':
      // A plain element, not a view of its own: answers hold many of these.
      return [h('code', { class: 'inline-code' }, node.value)]
    case 'code':
      return [h(CodeBlock, { code: node.value, language: node.lang ?? '', live: options.live ?? false })]
    case 'link': {
      const children = mapChildren(node, options)
      if (!isAllowedLinkAddress(node.url)) return children
      return [h(MarkdownLink, { href: node.url, title: node.title ?? '' }, { default: () => children })]
    }
    case 'image': {
      const alt = node.alt ?? ''
      // A refused picture keeps its description (or, without one, its address) visible as text.
      if (!isAllowedPictureSource(node.url)) return [createTextVNode(alt || node.url)]
      return [h(MarkdownImage, { src: node.url, alt, title: node.title ?? '' })]
    }
    case 'blockquote':
      return element('blockquote', node, options)
    case 'list':
      return element(node.ordered ? 'ol' : 'ul', node, options, listAttributes(node))
    case 'listItem':
      return element('li', node, options)
    case 'thematicBreak':
      return [h('hr')]
    case 'break':
      return [h('br')]
    case 'table':
      return [h('table', null, [h('tbody', null, mapChildren(node, options))])]
    case 'tableRow':
      return element('tr', node, options)
    case 'tableCell':
      return element('td', node, options)
    default:
      console.warn('未知的 Markdown 节点类型:', node.type, node)
      return 'children' in node ? mapChildren(node, options) : []
  }
}
