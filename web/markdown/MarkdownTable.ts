import { defineComponent, h, onBeforeUnmount, onMounted, onUpdated, ref, shallowRef, type PropType, type VNode } from 'vue'

/**
 * A table of thousands of rows, drawn in bodies of ROWS_PER_BODY rows: only the bodies near the screen hold their
 * rows; any other holds one empty row of the height its rows had when last drawn (or a guess from their count), so
 * it costs that height and not the layout of its rows. All bodies are parts of one table: the columns stay aligned.
 */
const ROWS_PER_BODY = 25
const ROW_HEIGHT_GUESS_PX = 46
/** Bodies this far from the screen, in heights of the scrolling box, are drawn before they come into sight. */
const NEAR_MARGIN = '100% 0px'
export const TABLE_SPACER_CLASS = 'markdown-table-spacer'

/** The nearest ancestor that scrolls vertically: what "near the screen" is measured against. */
function scrollingAncestor(element: Element): Element | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    const overflow = getComputedStyle(parent).overflowY
    if (overflow === 'auto' || overflow === 'scroll') return parent
  }
  return null
}

export default defineComponent({
  name: 'MarkdownTable',
  props: {
    rowCount: { type: Number, required: true },
    columnCount: { type: Number, required: true },
    /** The view nodes of rows `start` to `end` (not included). */
    drawRows: { type: Function as PropType<(start: number, end: number) => VNode[]>, required: true },
  },
  setup(props) {
    const box = ref<HTMLElement>()
    /** The bodies near the screen. Before the first report, the first and the last (where a streamed table grows). */
    const near = shallowRef(new Set<number>([0]))
    const heights = new Map<number, number>()
    const observed = new WeakSet<Element>()
    /** Where nothing reports what is near the screen, every row is drawn. */
    const watching = typeof IntersectionObserver !== 'undefined'
    let observer: IntersectionObserver | undefined

    function report(entries: IntersectionObserverEntry[]): void {
      const next = new Set(near.value)
      for (const entry of entries) {
        const body = Number((entry.target as HTMLElement).dataset.body)
        if (next.has(body)) heights.set(body, entry.boundingClientRect.height)
        if (entry.isIntersecting) next.add(body)
        else next.delete(body)
      }
      if (next.size !== near.value.size || [...next].some((body) => !near.value.has(body))) near.value = next
    }

    function observeNewBodies(): void {
      if (!observer || !box.value) return
      for (const body of box.value.querySelectorAll('tbody')) {
        if (observed.has(body)) continue
        observed.add(body)
        observer.observe(body)
      }
    }

    onMounted(() => {
      if (!watching || !box.value) return
      observer = new IntersectionObserver(report, { root: scrollingAncestor(box.value), rootMargin: NEAR_MARGIN })
      observeNewBodies()
    })
    onUpdated(observeNewBodies)
    onBeforeUnmount(() => observer?.disconnect())

    return () => {
      const bodyCount = Math.ceil(props.rowCount / ROWS_PER_BODY)
      const bodies: VNode[] = []
      for (let body = 0; body < bodyCount; body += 1) {
        const start = body * ROWS_PER_BODY
        const end = Math.min(props.rowCount, start + ROWS_PER_BODY)
        const drawn = !watching || near.value.has(body) || body === bodyCount - 1
        const rows = drawn
          ? props.drawRows(start, end)
          : [h('tr', { class: TABLE_SPACER_CLASS }, [h('td', { colspan: props.columnCount, style: { height: `${heights.get(body) ?? (end - start) * ROW_HEIGHT_GUESS_PX}px` } })])]
        bodies.push(h('tbody', { key: body, 'data-body': body }, rows))
      }
      return h('div', { ref: box, class: 'markdown-table' }, [h('table', null, bodies)])
    }
  },
})
