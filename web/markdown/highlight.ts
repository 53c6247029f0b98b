import hljs from 'highlight.js/lib/core'
import type { LanguageFn } from 'highlight.js'
import { runInSlices } from './slices'

// The library's full entry builds all of its grammars (nearly two hundred) while the page loads. Taken one by
// one they are only defined then, and built the first time a code block is highlighted. Registered in name
// order they resolve every language word and alias as the full entry does.
const grammarModules = import.meta.glob<LanguageFn>(
  ['../../node_modules/highlight.js/es/languages/*.js', '!../../node_modules/highlight.js/es/languages/*.js.js'],
  { eager: true, import: 'default' },
)
const grammarPaths = Object.keys(grammarModules).sort()
let registeredCount = 0

function registerNextGrammar(): void {
  const path = grammarPaths[registeredCount]
  registeredCount += 1
  hljs.registerLanguage(path.slice(path.lastIndexOf('/') + 1, -'.js'.length), grammarModules[path])
}

function registerGrammars(): void {
  while (registeredCount < grammarPaths.length) registerNextGrammar()
}

// Defining them all takes about a tenth of a second: it is done a few at a time while the page is idle, so that the
// first code block the reader sees does not wait for it (one that comes sooner defines the rest at once).
runInSlices((deadline) => {
  while (registeredCount < grammarPaths.length && performance.now() < deadline) registerNextGrammar()
  return registeredCount < grammarPaths.length
})

export interface HighlightedPart {
  /** highlight.js markup: the code is escaped, so the result is safe to use as inner markup. */
  html: string
  /** The highlighter ended at its grammar's top level: nothing it read was still open at the end. */
  atTop: boolean
  /** The grammar failed on the code, which is given as plain escaped text instead. */
  failed: boolean
}

/**
 * highlight.js markup for (a part of) a code block. An unknown or empty language word, or a failed highlight,
 * gives the plain escaped code.
 */
export function highlightPart(code: string, language: string): HighlightedPart {
  registerGrammars()
  const grammar = language ? hljs.getLanguage(language) : undefined
  if (grammar) {
    try {
      const result = hljs.highlight(code, { language, ignoreIllegals: true })
      // The mode the highlighter ended in; the grammar itself at the top level.
      return { html: result.value, atTop: (result as { _top?: unknown })._top === grammar, failed: false }
    } catch (error) {
      console.warn('代码高亮失败:', error)
    }
  }
  return { html: hljs.highlight(code, { language: 'plaintext', ignoreIllegals: true }).value, atTop: true, failed: grammar !== undefined }
}

/** highlight.js markup for a whole code block (see `highlightPart`). */
export function highlightCode(code: string, language: string): string {
  return code ? highlightPart(code, language).html : ''
}
