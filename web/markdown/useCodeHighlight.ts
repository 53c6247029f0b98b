import { ref, watch, type Ref } from 'vue'
import { highlightCode } from './highlight'

/** A fence that is still streaming is highlighted again after at least this many updates... */
const MIN_UPDATES_BETWEEN_LIVE_HIGHLIGHTS = 8
/** ...and, for long code, after one update per this many characters, so its cost per update stays bounded. */
const CHARACTERS_PER_UPDATE = 500

export interface CodeHighlightOptions {
  code: Ref<string>
  language: Ref<string>
  /** The code is still growing at its end (an open fence of a streaming answer). */
  live: Ref<boolean>
}

/**
 * The highlighted markup of a code block. Settled code is highlighted once per change. While the
 * code is live and only grows, it is highlighted again now and then; in between, the characters
 * that arrived since the last highlight are handed out as `pendingText`, to be shown as plain text
 * after the markup, so every character shows at once without highlighting on every update.
 */
export function useCodeHighlight(options: CodeHighlightOptions) {
  const markup = ref('')
  const pendingText = ref('')
  let highlightedCode: string | undefined
  let highlightedLanguage = ''
  let updatesSinceHighlight = 0

  function highlight(code: string, language: string): void {
    markup.value = highlightCode(code, language)
    pendingText.value = ''
    highlightedCode = code
    highlightedLanguage = language
    updatesSinceHighlight = 0
  }

  watch(
    [options.code, options.language, options.live],
    ([code, language, live]) => {
      const sameLanguage = highlightedCode !== undefined && language === highlightedLanguage
      if (sameLanguage && code === highlightedCode) {
        pendingText.value = ''
        return
      }
      const grows = live && sameLanguage && code.startsWith(highlightedCode!)
      if (!grows) return highlight(code, language)
      updatesSinceHighlight += 1
      const interval = Math.max(MIN_UPDATES_BETWEEN_LIVE_HIGHLIGHTS, Math.ceil(code.length / CHARACTERS_PER_UPDATE))
      if (updatesSinceHighlight >= interval) return highlight(code, language)
      pendingText.value = code.slice(highlightedCode!.length)
    },
    { immediate: true },
  )

  return { markup, pendingText }
}
