import { createMarkdownProcessor } from '../web/markdown/processor'
const p = createMarkdownProcessor()
;(globalThis as any).timeParse = (text: string) => { const t = performance.now(); const tree = p.parse(text); return { ms: performance.now() - t, children: tree.children.length } }