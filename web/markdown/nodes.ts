import { createTextVNode, h, type VNode } from 'vue'
import type { List, Nodes, Paragraph, Parents } from 'mdast'
import CodeBlock from './CodeBlock.vue'
import MarkdownImage from './MarkdownImage.vue'
import MarkdownLink from './MarkdownLink.vue'
import MarkdownTable from './MarkdownTable'
import { isAllowedLinkAddress, isAllowedPictureSource } from './addresses'
import { estimatedHeight } from './estimatedHeight'
import { paragraphPieces } from './paragraphPieces'

/**
 * Maps a Markdown syntax tree to view nodes by hand. Nothing here ever becomes markup: texts are
 * text nodes, raw HTML is dropped, and addresses pass the scheme checks of ./addresses.
 */

export interface MappingOptions {
  /** The code blocks of this node are still growing (the last block of a streaming answer). */
  live?: boolean
}

/**
 * How many levels of nodes are drawn as elements below a top-level block. Anything deeper (quotes in quotes in
 * quotes, lists nested hundreds deep) is drawn as its plain text: nesting without bound would overflow the stack
 * of the mapping and of the view's own drawing, and could not be read in a column anyway.
 */
export const MAX_NESTING_DEPTH = 20
export const TOO_DEEP_CLASS = 'markdown-too-deep'

/**
 * A paragraph longer than this (megabytes on one line) is drawn as pieces of about PARAGRAPH_PIECE characters, each
 * a block of its own that is laid out only near the screen; shorter ones are drawn whole, as any paragraph.
 */
const PARAGRAPH_PIECES_FROM = 16 * 1024
const PARAGRAPH_PIECE = 4 * 1024
export const PARAGRAPH_PIECE_CLASS = 'markdown-paragraph-piece'
/** A table of this many rows and more draws only the rows near the screen (see ./MarkdownTable). */
const TABLE_BODIES_FROM = 100

/** The text of a node and everything in it, block by block on lines of their own; walks without recursion. */
function plainTextOf(node: Nodes): string {
  let text = ''
  const pending: (Nodes | string)[] = [node]
  while (pending.length > 0) {
    const next = pending.pop()!
    if (typeof next === 'string') {
      text += next
      continue
    }
    if ('value' in next && typeof next.value === 'string' && next.type !== 'html') text += next.value
    if (next.type === 'break') text += '\n'
    if (!('children' in next)) continue
    if (next.type === 'paragraph' || next.type === 'heading' || next.type === 'tableRow') pending.push('\n')
    if (next.type === 'tableCell') pending.push(' ')
    for (let index = next.children.length - 1; index >= 0; index -= 1) pending.push(next.children[index] as Nodes)
  }
  return text.trimEnd()
}

function mapChildren(node: Parents, options: MappingOptions, depth: number): VNode[] {
  const result: VNode[] = []
  for (const child of node.children) result.push(...mapAtDepth(child, options, depth + 1))
  return result
}

function element(tag: string, node: Parents, options: MappingOptions, depth: number, attributes?: Record<string, unknown>): VNode[] {
  return [h(tag, attributes ?? null, mapChildren(node, options, depth))]
}

function paragraph(node: Paragraph, options: MappingOptions, depth: number): VNode[] {
  const length = (node.position?.end.offset ?? 0) - (node.position?.start.offset ?? 0)
  if (length < PARAGRAPH_PIECES_FROM) return element('p', node, options, depth)
  const pieces = paragraphPieces(node.children, PARAGRAPH_PIECE).map((piece) => {
    const children = piece.flatMap((child) => mapAtDepth(child, options, depth + 1))
    return h('span', { class: PARAGRAPH_PIECE_CLASS, style: { containIntrinsicBlockSize: `auto ${estimatedHeight(PARAGRAPH_PIECE)}` } }, children)
  })
  return [h('p', null, pieces)]
}

function listAttributes(list: List): Record<string, unknown> | undefined {
  return list.ordered && list.start != null && list.start !== 1 ? { start: list.start } : undefined
}

export function mapNode(node: Nodes, options: MappingOptions = {}): VNode[] {
  return mapAtDepth(node, options, node.type === 'root' ? -1 : 0)
}

function mapAtDepth(node: Nodes, options: MappingOptions, depth: number): VNode[] {
  if (depth > MAX_NESTING_DEPTH) return [h('span', { class: TOO_DEEP_CLASS }, plainTextOf(node))]
  switch (node.type) {
    case 'root':
      return mapChildren(node, options, depth)
    case 'paragraph':
      return paragraph(node, options, depth)
    case 'heading':
      return element(`h${node.depth}`, node, options, depth)
    case 'text':
      return [createTextVNode(node.value)]
    case 'strong':
      return element('strong', node, options, depth)
    case 'emphasis':
      return element('em', node, options, depth)
    case 'delete':
      return element('del', node, options, depth)
    case 'inlineCode':
      // A plain element, not a view of its own: answers hold many of these.
      return [h('code', { class: 'inline-code' }, node.value)]
    case 'code':
      return [h(CodeBlock, { code: node.value, language: node.lang ?? '', live: options.live ?? false })]
    case 'link': {
      const children = mapChildren(node, options, depth)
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
      return element('blockquote', node, options, depth)
    case 'list':
      return element(node.ordered ? 'ol' : 'ul', node, options, depth, listAttributes(node))
    case 'listItem':
      return element('li', node, options, depth)
    case 'thematicBreak':
      return [h('hr')]
    case 'break':
      return [h('br')]
    case 'table':
      // In a box of its own that scrolls sideways: a wide table never pushes the column wider.
      if (node.children.length >= TABLE_BODIES_FROM) {
        const rows = node.children
        const drawRows = (start: number, end: number) => rows.slice(start, end).flatMap((row) => mapAtDepth(row, options, depth + 1))
        return [h(MarkdownTable, { rowCount: rows.length, columnCount: rows[0].children.length, drawRows })]
      }
      return [h('div', { class: 'markdown-table' }, [h('table', null, [h('tbody', null, mapChildren(node, options, depth))])])]
    case 'tableRow':
      return element('tr', node, options, depth)
    case 'tableCell':
      return element('td', node, options, depth)
    default:
      console.warn('未知的 Markdown 节点类型:', node.type, node)
      return 'children' in node ? mapChildren(node, options, depth) : []
  }
}
