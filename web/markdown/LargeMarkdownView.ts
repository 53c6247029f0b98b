import { cloneVNode, computed, defineComponent, h, onBeforeUnmount, ref, Text, type PropType, type VNode } from 'vue'
import { mapNode } from './nodes'
import { cachedParse } from './parseCache'
import { isCostlyToParse } from './parseCost'
import { useMarkdownRenderer } from './renderMarkdown'
import { plainPieces, splitSections, type Section } from './sections'

/** Sections are cut once they hold this many characters... */
const SECTION_TARGET = 4 * 1024
/** ...and one that grew past this many (a single block as long as that) is shown as plain text, never parsed. */
export const SECTION_LIMIT = 12 * 1024
/** Plain text is laid out in pieces of about this many characters. */
const PLAIN_PIECE = 8 * 1024
/**
 * Each task parses sections for this long at most, and at most this many characters of them (drawing what was
 * parsed costs in proportion too); the rest waits for the next task, so the page stays responsive.
 */
const PARSE_BUDGET_MS = 12
const PARSE_BUDGET_CHARACTERS = 6 * 1024
const FADE_IN_CLASS = 'content-chunk-fade-in'

interface DrawnSection {
  end: number
  text: string
  /** The section's view nodes once parsed; absent while it waits for its turn, or for good when shown as plain text. */
  nodes?: VNode[]
  plain: boolean
  pieces?: Section[]
  pieceTexts?: string[]
  /** Drawn as the open end of a growing text (its last code block still growing). */
  open: boolean
}

/** What a view of a Markdown text takes: the text, whether it still grows at its end, whether new blocks fade in. */
export const markdownViewProps = {
  text: { type: String, required: true },
  fade: { type: Boolean, default: false },
  growing: { type: Boolean, default: false },
} as const

/** The height a section takes before it is laid out: a guess from its length, corrected once it is seen. */
function estimatedHeight(length: number): string {
  return `auto ${Math.max(24, Math.ceil(length / 80) * 26)}px`
}

const SectionView = defineComponent({
  name: 'MarkdownSectionView',
  props: {
    section: { type: Object as PropType<DrawnSection>, required: true },
    nodes: { type: Array as PropType<VNode[]>, default: undefined },
    fade: { type: Boolean, default: false },
  },
  setup(props) {
    return () => {
      const { section, nodes } = props
      const style = { containIntrinsicBlockSize: estimatedHeight(section.text.length) }
      if (nodes) {
        const children = props.fade ? nodes.map((node) => (node.type === Text ? node : cloneVNode(node, { class: FADE_IN_CLASS }))) : nodes
        return h('div', { class: 'markdown-section', style }, children)
      }
      const pieces = section.pieceTexts ?? [section.text]
      let start = 0
      return h(
        'div',
        { class: 'markdown-section markdown-plain' },
        pieces.map((piece) => {
          const key = start
          start += piece.length
          return h('div', { key, class: 'markdown-plain-piece', style: { containIntrinsicBlockSize: estimatedHeight(piece.length) } }, piece)
        }),
      )
    }
  },
})

/**
 * A long or costly Markdown text, drawn section by section (see ./sections): each section is parsed on its own,
 * a few per task, so that no single task parses much; until its turn a section shows as plain text. A section
 * that is one huge block, or that the parser would take too long over (see ./parseCost), stays plain text. While
 * the text grows, only its last section is read again.
 */
export default defineComponent({
  name: 'LargeMarkdownView',
  props: markdownViewProps,
  setup(props) {
    const { processor } = useMarkdownRenderer()
    const parse = (text: string) => processor.parse(text)
    let sections: Section[] = []
    let previousText = ''
    const drawn = new Map<number, DrawnSection>()
    const slices = ref(0)
    let sliceTimer: ReturnType<typeof setTimeout> | undefined
    onBeforeUnmount(() => clearTimeout(sliceTimer))

    function drawSection(text: string, section: Section, open: boolean, within: boolean): DrawnSection {
      const known = drawn.get(section.start)
      const same = known !== undefined && known.end === section.end && known.open === open
      if (same && (known.nodes || known.plain || !within)) return known
      const sectionText = known && known.end === section.end ? known.text : text.slice(section.start, section.end)
      // Plain text stays plain as its section grows: it only grows longer, and what made it costly stays in it.
      const plain = known?.plain || sectionText.length > SECTION_LIMIT || isCostlyToParse(sectionText)
      const entry: DrawnSection = { end: section.end, text: sectionText, plain, open }
      if (plain) {
        entry.pieces = plainPieces(sectionText, PLAIN_PIECE, known?.pieces)
        const keptTexts = known?.pieceTexts?.slice(0, -1) ?? []
        entry.pieceTexts = entry.pieces.map((piece, index) => keptTexts[index] ?? sectionText.slice(piece.start, piece.end))
      } else if (within) {
        const tree = open ? parse(sectionText) : cachedParse(sectionText, parse)
        entry.nodes = tree.children.flatMap((node, index, all) => mapNode(node, { live: open && index === all.length - 1 }))
      }
      drawn.set(section.start, entry)
      return entry
    }

    const view = computed(() => {
      void slices.value
      const text = props.text
      const extendsPrevious = props.growing && previousText !== '' && text.length >= previousText.length
      if (!extendsPrevious && text !== previousText) {
        sections = []
        drawn.clear()
      }
      previousText = text
      sections = splitSections(text, SECTION_TARGET, sections)
      const deadline = performance.now() + PARSE_BUDGET_MS
      let characters = 0
      let waiting = false
      const result = sections.map((section, index) => {
        const open = props.growing && index === sections.length - 1
        const parsedBefore = drawn.get(section.start)?.nodes !== undefined
        const entry = drawSection(text, section, open, open || (performance.now() < deadline && characters < PARSE_BUDGET_CHARACTERS))
        if (entry.nodes && !parsedBefore) characters += entry.text.length
        if (!entry.nodes && !entry.plain) waiting = true
        return { start: section.start, entry }
      })
      if (waiting && sliceTimer === undefined) {
        sliceTimer = setTimeout(() => {
          sliceTimer = undefined
          slices.value += 1
        }, 0)
      }
      return result
    })

    return () => view.value.map(({ start, entry }) => h(SectionView, { key: start, section: entry, nodes: entry.nodes, fade: props.fade }))
  },
})
