import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import MarkdownView, { GROUP_CLASS } from '../MarkdownView'
import { useMarkdownRenderer } from '../renderMarkdown'

/** The code element of a long code block, drawn in pieces (see ../useCodeHighlight). */
const CODE_PIECES_CLASS = 'code-pieces'

/** Wrappers that group blocks for drawing and show nothing of their own. */
const WRAPPER_CLASSES = [GROUP_CLASS]

/** Mounts the view nodes of one `renderMarkdown` call inside a plain container. */
export function mountRendered(text: string) {
  return mount(
    defineComponent({
      setup() {
        const { renderMarkdown } = useMarkdownRenderer()
        return () => h('div', renderMarkdown(text))
      },
    }),
    { attachTo: document.body },
  )
}

/** Mounts a `MarkdownView` inside a message's content area; the test changes its properties through the wrapper. */
export function mountView(props: { text: string; growing?: boolean; fade?: boolean; messageId?: string }) {
  const Host = defineComponent({
    props: { text: { type: String, required: true }, growing: Boolean, fade: Boolean, messageId: { type: String, default: '' } },
    setup: (hostProps) => () => h('div', { class: 'message-content-area' }, [h(MarkdownView, { ...hostProps })]),
  })
  return mount(Host, { props, attachTo: document.body })
}

/** The normalised markup of a fresh render of `text`. */
export function freshMarkup(text: string): string {
  const wrapper = mountRendered(text)
  const markup = normalisedMarkup(wrapper.element)
  wrapper.unmount()
  return markup
}

/**
 * The markup of an element's children, with every element's attributes in name order, adjacent texts
 * joined and the wrappers of block groups left out: a patched element may have gained an attribute
 * later than a freshly made one, and groups of blocks add wrappers and empty anchor texts; none of
 * that changes what the page shows. Long code is compared by its text: how far its highlighting got depends on
 * time (its pieces' markup is compared with highlighting the whole in ../codePieces.test.ts).
 */
export function normalisedMarkup(root: Element): string {
  const parts: string[] = []
  let text = ''
  const flushText = () => {
    if (text) parts.push(JSON.stringify(text))
    text = ''
  }
  const visit = (node: Node) => {
    if (node.nodeType === Node.TEXT_NODE) text += node.textContent ?? ''
    if (node.nodeType !== Node.ELEMENT_NODE) return
    const element = node as Element
    if (WRAPPER_CLASSES.some((name) => element.classList.contains(name))) return element.childNodes.forEach(visit)
    flushText()
    if (element.classList.contains(CODE_PIECES_CLASS)) {
      // Long code, highlighted in slices of time: what it says is the pieces' text, each piece a line or more.
      parts.push(`<code ${CODE_PIECES_CLASS}>${JSON.stringify(Array.from(element.children, (piece) => piece.textContent).join('\n'))}</code>`)
      return
    }
    const tag = element.tagName.toLowerCase()
    const attributes = Array.from(element.attributes, (attribute) => `${attribute.name}=${JSON.stringify(attribute.value)}`).sort()
    parts.push(`<${[tag, ...attributes].join(' ')}>`)
    element.childNodes.forEach(visit)
    flushText()
    parts.push(`</${tag}>`)
  }
  root.childNodes.forEach(visit)
  flushText()
  return parts.join('')
}
