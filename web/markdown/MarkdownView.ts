import { cloneVNode, defineComponent, h, onBeforeUnmount, provide, shallowRef, Text, toRef, watch, type PropType, type VNode } from 'vue'
import type { RootContent } from 'mdast'
import { BlockSchedule, type ScheduleResult } from './blockSchedule'
import { mapNode } from './nodes'
import { estimatedHeight } from './estimatedHeight'
import { useGroupsInTurns } from './groupsInTurns'
import { canParseOffThread, OffThreadParser } from './offThreadParse'
import { isCostlyToParse, nestsTooDeep } from './parseCost'
import { cachedBlocks, storeBlocks } from './parseCache'
import { plainPieces } from './plainPieces'
import { parseMarkdown } from './processor'
import { renderFailure, useMarkdownRenderer } from './renderMarkdown'
import { MESSAGE_ID } from './useCodeScroll'
import './markdown.css'

/** The view nodes of one top-level block of a text, made once for as long as the block is final. */
interface MarkdownBlock {
  readonly node: RootContent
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
export const PENDING_CLASS = 'markdown-pending'
export const PLAIN_CLASS = 'markdown-plain'
/**
 * Work on up to this many characters is done at once, before the view is drawn: an answer of a usual length never
 * shows an empty frame. More is parsed for this long at most per task, to its end: the rest of a long text is not
 * parsed at once either, since the first parses after a start run before the engine has compiled the parser.
 */
const PARSE_AT_ONCE = 32 * 1024
const PARSE_SLICE_MS = 12
/** Text too costly to parse is laid out in pieces of about this many characters. */
const PLAIN_PIECE = 8 * 1024

/**
 * What a view of a Markdown text takes: the text, whether it still grows at its end, whether new blocks fade in,
 * and the id of its message (what the reader did to its code blocks is kept under it).
 */
export const markdownViewProps = {
  text: { type: String, required: true },
  fade: { type: Boolean, default: false },
  growing: { type: Boolean, default: false },
  messageId: { type: String, default: '' },
} as const

/**
 * In a text of this many groups and more, a group out of sight is not laid out until it comes near: it takes a
 * height guessed from its length, then the one it was last seen with. (The last group, which a stream grows, and
 * the groups of shorter texts are laid out as any element, so margins collapse through them.)
 */
const DISTANT_GROUPS_FROM = 3

/** By group: a settled group keeps its list object, so a streamed piece does not measure every group again. */
const distantGroupStyles = new WeakMap<readonly MarkdownBlock[], Record<string, string>>()

function groupHeight(blocks: readonly MarkdownBlock[]): string {
  let length = 0
  for (const { node } of blocks) length += (node.position?.end.offset ?? 0) - (node.position?.start.offset ?? 0)
  return estimatedHeight(length)
}

function distantGroupStyle(blocks: readonly MarkdownBlock[]): Record<string, string> {
  const known = distantGroupStyles.get(blocks)
  if (known) return known
  const style = { contentVisibility: 'auto', containIntrinsicBlockSize: `auto ${groupHeight(blocks)}` }
  distantGroupStyles.set(blocks, style)
  return style
}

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
  return { node, nodes: mapNode(node, { live: open }) }
}

type Drawing = { blocks: ScheduleResult<MarkdownBlock> } | { plain: true } | { failed: true } | { pending: true }

/**
 * A text rendered as Markdown: the elements of one parse of the whole text (as `renderMarkdown` makes them), one
 * per top-level block, in document order, in groups (see BLOCKS_PER_GROUP). The text is parsed part by part,
 * a slice of time per task (see ./blockSchedule); until a new text is read the view keeps showing the last one
 * it read, or, at first, an empty space of about the text's height; the groups of a long stored text are then made
 * a few at a time, those near the screen first (see ./groupsInTurns). While the text grows at its end (`growing`),
 * only its last blocks are parsed and drawn again. With `fade`, every top-level element carries the fade-in
 * class, which animates once when the element is made.
 */
export default defineComponent({
  name: 'MarkdownView',
  props: markdownViewProps,
  setup(props) {
    const { processor } = useMarkdownRenderer()
    provide(MESSAGE_ID, toRef(props, 'messageId'))
    const parseHere = (text: string) => parseMarkdown(processor, text)
    // Long parts (a block longer than the schedule's first window) are parsed off the page's thread; the view reads
    // on when their tree comes. Text nested too deep to read is shown as it is; so is text the parser would take
    // long over, unless it goes there.
    const offThread = (long: boolean) => long && canParseOffThread()
    const parser = new OffThreadParser<string>(parseHere, readOn)
    /** The text being read: a tree parsed off the page's thread belongs to it. */
    let reading = props.text
    const parse = (text: string, long: boolean) => (offThread(long) ? parser.parse(text, reading) : parseHere(text))
    const schedule = new BlockSchedule(parse, makeBlock, (text, long) => (offThread(long) ? nestsTooDeep(text) : isCostlyToParse(text)))
    const drawing = shallowRef<Drawing>({ pending: true })
    const groupsInTurns = useGroupsInTurns()
    let sliceTimer: ReturnType<typeof setTimeout> | undefined
    onBeforeUnmount(() => {
      parser.close()
      clearTimeout(sliceTimer)
    })
    /**
     * A tree came for a part of `readFor`. While the text streams it has grown since, and the newest text's part is
     * being parsed: the tree is drawn first as the state of the text it was parsed for, a beginning of the newest.
     */
    function readOn(readFor: string): void {
      if (props.growing && readFor !== props.text && props.text.startsWith(readFor) && schedule.keepsSettled(readFor)) read(readFor)
      read()
    }

    // A text that has neither grown nor faded in (a stored answer) is drawn as plain groups of its blocks' elements,
    // without a view per block: a long conversation holds thousands of blocks. From the first time it grows or
    // fades in, it is drawn block by block, so that a streamed piece draws only the blocks that changed.
    let incremental = false

    function read(text = props.text): void {
      incremental ||= props.growing || props.fade
      // A read left for a later task, or for a tree parsed elsewhere, goes on in slices to its end.
      const continuing = sliceTimer !== undefined || schedule.isWaiting
      clearTimeout(sliceTimer)
      sliceTimer = undefined
      reading = text
      try {
        const known = props.growing ? undefined : cachedBlocks(text)
        if (known) {
          drawing.value = { blocks: { settled: known.map((node) => makeBlock(node, false)), open: [] } }
          return
        }
        schedule.setText(text, props.growing)
        const atOnce = !continuing && schedule.pendingLength <= PARSE_AT_ONCE
        const blocks = schedule.advance(atOnce ? Infinity : performance.now() + PARSE_SLICE_MS)
        if (schedule.costly) drawing.value = { plain: true }
        else if (blocks) {
          drawing.value = { blocks }
          if (!props.growing) storeBlocks(text, [...blocks.settled, ...blocks.open].map((block) => block.node))
        } else if (!schedule.isWaiting) sliceTimer = setTimeout(() => read(), 0)
      } catch (error) {
        console.error('Markdown 渲染失败:', error)
        schedule.reset()
        drawing.value = { failed: true }
      }
    }

    read()
    watch(() => [props.text, props.growing, props.fade], () => read())

    let finalGroups: (readonly MarkdownBlock[])[] = []
    let groupsGeneration = schedule.generation

    /** The settled blocks keep their groups (the same list objects) for as long as the schedule keeps them. */
    function groupBlocks({ settled, open }: ScheduleResult<MarkdownBlock>): (readonly MarkdownBlock[])[] {
      if (groupsGeneration !== schedule.generation || finalGroups.some((group, index) => group[0] !== settled[index * BLOCKS_PER_GROUP])) {
        finalGroups = []
        groupsGeneration = schedule.generation
      }
      const finalCount = Math.floor(settled.length / BLOCKS_PER_GROUP)
      while (finalGroups.length < finalCount) {
        const start = finalGroups.length * BLOCKS_PER_GROUP
        finalGroups.push(settled.slice(start, start + BLOCKS_PER_GROUP))
      }
      const rest = settled.slice(finalCount * BLOCKS_PER_GROUP).concat(open)
      const groups = finalGroups.slice()
      for (let start = 0; start < rest.length; start += BLOCKS_PER_GROUP) groups.push(rest.slice(start, start + BLOCKS_PER_GROUP))
      return groups
    }

    return () => {
      const current = drawing.value
      if ('failed' in current) return renderFailure(props.text)
      if ('pending' in current) return h('div', { class: PENDING_CLASS, style: { height: estimatedHeight(props.text.length) } })
      if ('plain' in current) {
        const text = props.text
        return h(
          'div',
          { class: PLAIN_CLASS },
          // Each piece takes a height guessed from its length until laid out: with none, every piece out of sight
          // would be empty, so near the screen, and all of them would be laid out at once.
          plainPieces(text, PLAIN_PIECE).map(({ start, end }) =>
            h('div', { key: start, class: 'markdown-plain-piece', style: { containIntrinsicBlockSize: `auto ${estimatedHeight(end - start)}` } }, text.slice(start, end)),
          ),
        )
      }
      const groups = groupBlocks(current.blocks)
      const style = (index: number) => (groups.length >= DISTANT_GROUPS_FROM && index < groups.length - 1 ? distantGroupStyle(groups[index]) : undefined)
      // A long stored text is made group by group, those near the screen first (an answer of a usual length at once).
      groupsInTurns.follow(!incremental && props.text.length > PARSE_AT_ONCE ? current.blocks : undefined, groups.length)
      if (incremental) return groups.map((group, index) => h(MarkdownBlockGroup, { key: index, blocks: group, fade: props.fade, style: style(index) }))
      return groups.map((group, index) =>
        groupsInTurns.isMade(index)
          ? h('div', { key: index, class: GROUP_CLASS, style: style(index) }, group.flatMap((block) => block.nodes))
          : h('div', { key: index, class: [GROUP_CLASS, PENDING_CLASS], style: { height: groupHeight(group) }, ref: groupsInTurns.boxRef(index) }),
      )
    }
  },
})
