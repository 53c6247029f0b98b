import { cloneVNode, computed, defineComponent, h, Text, type PropType, type VNode } from 'vue'
import type { RootContent } from 'mdast'
import { IncrementalBlocks } from './incrementalBlocks'
import LargeMarkdownView, { markdownViewProps, SECTION_LIMIT } from './LargeMarkdownView'
import { mapNode } from './nodes'
import { cachedParse } from './parseCache'
import { isCostlyToParse } from './parseCost'
import { renderFailure, useMarkdownRenderer } from './renderMarkdown'
import './markdown.css'

/** The view nodes of one top-level block of a text, made once for as long as the block is final. */
interface MarkdownBlock {
  readonly nodes: VNode[]
}

const FADE_IN_CLASS = 'content-chunk-fade-in'

/**
 * Blocks are drawn in groups of this many, each in a plain wrapper. A group whose blocks are all final
 * keeps its list object, so a streamed piece re-renders only the last group or two; and the browser
 * lays out again only the wrappers and the last group's blocks, not every block of a long answer. The
 * wrappers have no box of their own to speak of: block margins collapse through them as before.
 */
const BLOCKS_PER_GROUP = 32
export const GROUP_CLASS = 'markdown-group'
/** A finished text longer than this is drawn section by section, a few per task (see ./LargeMarkdownView). */
const LARGE_TEXT = 8 * 1024

const MarkdownBlockView = defineComponent({
  name: 'MarkdownBlockView',
  props: {
    block: { type: Object as PropType<MarkdownBlock>, required: true },
    fade: { type: Boolean, default: false },
  },
  setup(props) {
    return () =>
      props.fade
        ? props.block.nodes.map((node) => (node.type === Text ? node : cloneVNode(node, { class: FADE_IN_CLASS })))
        : props.block.nodes
  },
})

const MarkdownBlockGroup = defineComponent({
  name: 'MarkdownBlockGroup',
  props: {
    blocks: { type: Array as PropType<readonly MarkdownBlock[]>, required: true },
    fade: { type: Boolean, default: false },
  },
  setup(props) {
    return () => h('div', { class: GROUP_CLASS }, props.blocks.map((block, index) => h(MarkdownBlockView, { key: index, block, fade: props.fade })))
  },
})

function makeBlock(node: RootContent, open: boolean): MarkdownBlock {
  return { nodes: mapNode(node, { live: open }) }
}

/**
 * A text rendered as Markdown: the same elements as `renderMarkdown`, one per top-level block, in
 * document order, in groups (see BLOCKS_PER_GROUP). While the text grows at its end (`growing`), only its last
 * blocks are parsed and drawn again; the others keep their elements. With `fade`, every top-level
 * element carries the fade-in class, which animates once when the element is made.
 */
export default defineComponent({
  name: 'MarkdownView',
  props: markdownViewProps,
  setup(props) {
    const { processor } = useMarkdownRenderer()
    const parseText = (text: string) => processor.parse(text)
    let blocks: IncrementalBlocks<MarkdownBlock> | undefined
    let finalGroups: (readonly MarkdownBlock[])[] = []
    let groupsGeneration = 0

    function startOver(): void {
      blocks = undefined
      finalGroups = []
    }

    function groupBlocks(incremental: IncrementalBlocks<MarkdownBlock>, stable: readonly MarkdownBlock[], open: MarkdownBlock[]): (readonly MarkdownBlock[])[] {
      if (groupsGeneration !== incremental.generation) {
        finalGroups = []
        groupsGeneration = incremental.generation
      }
      const finalCount = Math.floor(stable.length / BLOCKS_PER_GROUP)
      while (finalGroups.length < finalCount) {
        const start = finalGroups.length * BLOCKS_PER_GROUP
        finalGroups.push(stable.slice(start, start + BLOCKS_PER_GROUP))
      }
      const rest = stable.slice(finalCount * BLOCKS_PER_GROUP).concat(open)
      const groups = finalGroups.slice()
      for (let start = 0; start < rest.length; start += BLOCKS_PER_GROUP) groups.push(rest.slice(start, start + BLOCKS_PER_GROUP))
      return groups
    }

    // A text that is neither growing nor fading in (a stored answer) is drawn straight from one parse, each group
    // as a plain element holding its blocks' elements: it keeps no parse state and no view per block. From the
    // first time it grows or fades in, it is drawn block by block as above, for as long as the view lives. A long
    // text, or one whose open part grew long or costly to parse, is drawn by sections instead, from then on.
    let incremental = false
    let large = false

    function needsSections(text: string): boolean {
      if (!incremental) return text.length > LARGE_TEXT || isCostlyToParse(text)
      const open = blocks ? blocks.openPart(text, props.growing) : text
      return open.length > SECTION_LIMIT || isCostlyToParse(open)
    }

    const view = computed((): { groups: (readonly MarkdownBlock[])[] } | { flat: VNode[][] } | { large: true } | { failed: true } => {
      incremental ||= props.growing || props.fade
      try {
        large ||= needsSections(props.text)
        if (large) return { large: true }
        if (!incremental) return { flat: cachedParse(props.text, parseText).children.map((node) => mapNode(node)) }
        blocks ??= new IncrementalBlocks(parseText, makeBlock)
        const { stable, open } = blocks.update(props.text, props.growing)
        return { groups: groupBlocks(blocks, stable, open) }
      } catch (error) {
        console.error('Markdown 渲染失败:', error)
        startOver()
        return { failed: true }
      }
    })

    return () => {
      const current = view.value
      if ('failed' in current) return renderFailure(props.text)
      if ('large' in current) return h(LargeMarkdownView, { text: props.text, fade: props.fade, growing: props.growing })
      if ('flat' in current) {
        const groups: VNode[] = []
        for (let start = 0; start < current.flat.length; start += BLOCKS_PER_GROUP) {
          groups.push(h('div', { key: start, class: GROUP_CLASS }, current.flat.slice(start, start + BLOCKS_PER_GROUP).flat()))
        }
        return groups
      }
      return current.groups.map((group, index) => h(MarkdownBlockGroup, { key: index, blocks: group, fade: props.fade }))
    }
  },
})
