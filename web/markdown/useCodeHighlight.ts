import { onScopeDispose, ref, shallowRef, watch, type Ref } from 'vue'
import { CodePieces, pieceMarkup, pieceText, type CodePiece } from './codePieces'
import { highlightCode } from './highlight'
import { runInSlices } from './slices'

/** A fence that is still streaming is highlighted again after at least this many updates... */
const MIN_UPDATES_BETWEEN_LIVE_HIGHLIGHTS = 8
/** ...and, for long code, after one update per this many characters, so its cost per update stays bounded. */
const CHARACTERS_PER_UPDATE = 500
/**
 * Code at least this long is highlighted piece by piece in slices of time (see ./codePieces), and drawn as one
 * block per piece, each laid out only near the screen.
 */
export const PIECEWISE_FROM = 32 * 1024
/** The height a piece of code is taken to have per line until it is laid out. */
const LINE_HEIGHT_GUESS_PX = 20

export interface CodeHighlightOptions {
  code: Ref<string>
  language: Ref<string>
  /** The code is still growing at its end (an open fence of a streaming answer). */
  live: Ref<boolean>
}

/** One piece of a long code block as drawn: its markup once highlighted, else its text. */
export interface DrawnCodePiece {
  key: number
  html?: string
  text?: string
  /** The height it is taken to have while out of sight. */
  estimatedHeight: string
}

function lineCount(code: string, start: number, end: number): number {
  let count = 1
  for (let at = code.indexOf('\n', start); at >= 0 && at < end - 1; at = code.indexOf('\n', at + 1)) count += 1
  return count
}

/**
 * The highlighted markup of a code block. Settled code is highlighted once per change. While the
 * code is live and only grows, it is highlighted again now and then; in between, the characters
 * that arrived since the last highlight are handed out as `pendingText`, to be shown as plain text
 * after the markup, so every character shows at once without highlighting on every update.
 *
 * Long code (PIECEWISE_FROM) is handed out as `pieces` instead: highlighted in slices of time from its start,
 * the rest shown as plain text meanwhile; while it grows, finished pieces are kept.
 */
export function useCodeHighlight(options: CodeHighlightOptions) {
  const markup = ref('')
  const pendingText = ref('')
  const pieces = shallowRef<DrawnCodePiece[]>()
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

  const piecewise = new CodePieces()
  /** What was drawn of each piece: a highlighted piece never changes; a plain one is kept while its text is. */
  const drawnHighlighted = new WeakMap<CodePiece, DrawnCodePiece>()
  let drawnPlain = new Map<number, DrawnCodePiece>()
  let stopSlices: (() => void) | undefined

  function drawnPiece(code: string, piece: CodePiece, drawing: { html?: string; text?: string }): DrawnCodePiece {
    return { key: piece.start, ...drawing, estimatedHeight: `auto ${lineCount(code, piece.start, piece.end) * LINE_HEIGHT_GUESS_PX}px` }
  }

  function drawPieces(): void {
    const code = options.code.value
    const plain = new Map<number, DrawnCodePiece>()
    pieces.value = piecewise.pieces().map((piece) => {
      if (piece.html !== undefined) {
        let known = drawnHighlighted.get(piece)
        if (!known) drawnHighlighted.set(piece, (known = drawnPiece(code, piece, { html: pieceMarkup(code, { ...piece, html: piece.html }) })))
        return known
      }
      const text = pieceText(code, piece)
      const known = drawnPlain.get(piece.start)
      const drawn = known?.text === text ? known : drawnPiece(code, piece, { text })
      plain.set(piece.start, drawn)
      return drawn
    })
    drawnPlain = plain
  }

  function highlightInSlices(deadline: number): boolean {
    while (piecewise.hasWork && performance.now() < deadline) piecewise.step()
    drawPieces()
    if (!piecewise.hasWork) stopSlices = undefined
    return piecewise.hasWork
  }

  function stopPieces(): void {
    stopSlices?.()
    stopSlices = undefined
    pieces.value = undefined
    drawnPlain = new Map()
  }
  onScopeDispose(() => stopSlices?.())

  watch(
    [options.code, options.language, options.live],
    ([code, language, live]) => {
      if (code.length >= PIECEWISE_FROM) {
        piecewise.setCode(code, language, !live)
        highlightedCode = undefined
        drawPieces()
        if (piecewise.hasWork) stopSlices ??= runInSlices(highlightInSlices)
        return
      }
      if (pieces.value) stopPieces()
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

  return { markup, pendingText, pieces }
}
