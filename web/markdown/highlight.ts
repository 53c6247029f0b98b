import hljs from 'highlight.js/lib/core'
import type { LanguageFn } from 'highlight.js'

// The library's full entry builds all of its grammars (nearly two hundred) while the page loads. Taken one by
// one they are only defined then, and built the first time a code block is highlighted. Registered in name
// order they resolve every language word and alias as the full entry does.
const grammarModules = import.meta.glob<LanguageFn>(
  ['../../node_modules/highlight.js/es/languages/*.js', '!../../node_modules/highlight.js/es/languages/*.js.js'],
  { eager: true, import: 'default' },
)

let grammarsRegistered = false

function registerGrammars(): void {
  if (grammarsRegistered) return
  grammarsRegistered = true
  for (const path of Object.keys(grammarModules).sort()) {
    hljs.registerLanguage(path.slice(path.lastIndexOf('/') + 1, -'.js'.length), grammarModules[path])
  }
}

/**
 * highlight.js markup for a code block. The code text is escaped by highlight.js, so the result is
 * safe to use as inner markup. An unknown or empty language word, or a failed highlight, gives the
 * plain escaped code.
 */
export function highlightCode(code: string, language: string): string {
  if (!code) return ''
  registerGrammars()
  if (language && hljs.getLanguage(language)) {
    try {
      return hljs.highlight(code, { language, ignoreIllegals: true }).value
    } catch (error) {
      console.warn('代码高亮失败:', error)
    }
  }
  return hljs.highlight(code, { language: 'plaintext', ignoreIllegals: true }).value
}
