import hljs from 'highlight.js'

/**
 * highlight.js markup for a code block. The code text is escaped by highlight.js, so the result is
 * safe to use as inner markup. An unknown or empty language word, or a failed highlight, gives the
 * plain escaped code.
 */
export function highlightCode(code: string, language: string): string {
  if (!code) return ''
  if (language && hljs.getLanguage(language)) {
    try {
      return hljs.highlight(code, { language, ignoreIllegals: true }).value
    } catch (error) {
      console.warn('代码高亮失败:', error)
    }
  }
  return hljs.highlight(code, { language: 'plaintext', ignoreIllegals: true }).value
}
