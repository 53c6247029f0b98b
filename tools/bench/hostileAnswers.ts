// Answers that have frozen the window: bursts of events, huge blocks that keep growing, deep nesting. The streaming
// benchmark sends each of them, in Chromium and in the real program, and prints the longest time the page's thread
// did not get to run while the answer streamed and while its conversation was opened again.
import type { ScriptedReply } from '../provider-emulator/index.mjs'

export interface HostileAnswer {
  label: string
  /** How the emulator sends it: the pieces, and either all at once or paced. */
  reply: Pick<ScriptedReply, 'pieces' | 'burst' | 'delayMs'>
}

const KB = 1024
const WORDS = 'steep the leaves in water just off the boil and wait a while before pouring '
const CODE_LINE = '    total = sum(cup.volume for cup in cups if cup.is_full())  # measured\n'

/** `text` repeated to `length` characters. */
function filled(text: string, length: number): string {
  return text.repeat(Math.ceil(length / text.length)).slice(0, length)
}

/** `text` cut into pieces of `size` characters. */
function cut(text: string, size: number): string[] {
  const pieces: string[] = []
  for (let start = 0; start < text.length; start += size) pieces.push(text.slice(start, start + size))
  return pieces
}

function table(rows: number, columns: number): string[] {
  const row = (cell: (column: number) => string) => `| ${Array.from({ length: columns }, (_, column) => cell(column)).join(' | ')} |\n`
  const lines = [row((column) => `列 ${column + 1}`), row(() => '---')]
  for (let index = 0; index < rows; index += 1) lines.push(row((column) => `r${index}c${column}`))
  return lines
}

/** The hostile answers; `ordinaryMarkdown(kilobytes, pieceLength)` gives the benchmark's usual mixed Markdown pieces. */
export function hostileAnswers(ordinaryMarkdown: (kilobytes: number, pieceLength: number) => string[]): HostileAnswer[] {
  return [
    { label: '40,000 one-character events at once', reply: { pieces: [...filled(WORDS, 40_000)], burst: true } },
    { label: '10,000 events at once', reply: { pieces: ordinaryMarkdown(40, 4).slice(0, 10_000), burst: true } },
    { label: '2 MB paragraph in 100 KB pieces', reply: { pieces: cut(filled(WORDS, 2048 * KB), 100 * KB), delayMs: 20 } },
    { label: '5 MB single line', reply: { pieces: [filled(WORDS, 5120 * KB)] } },
    { label: '1 MB in an unclosed code fence', reply: { pieces: ['```python\n', ...cut(filled(CODE_LINE, 1024 * KB), 10 * KB)], delayMs: 5 } },
    { label: '3,000 × 12 table', reply: { pieces: table(3000, 12), delayMs: 1 } },
    { label: '2 MB of reasoning in think tags', reply: { pieces: ['<think>', ...cut(filled(WORDS, 2048 * KB), 10 * KB), '</think>Done.'], delayMs: 2 } },
    { label: '*_ × 4,000', reply: { pieces: cut('*_'.repeat(4000), 100), delayMs: 1 } },
    { label: 'lists nested 250 deep', reply: { pieces: Array.from({ length: 250 }, (_, depth) => `${'  '.repeat(depth)}- item ${depth}\n`), delayMs: 1 } },
    { label: 'quotes nested 3,000 deep', reply: { pieces: [`${'>'.repeat(3000)} deep`] } },
  ]
}

/** Milliseconds between the heartbeat's ticks; the stall is the longest gap less this. */
const HEARTBEAT_MS = 5

/**
 * Runs in the page: starts a heartbeat that notes the longest gap between its ticks, the longest time the page's
 * thread did not get to run. Both browsers run it, so the figures compare (WebKit has no long-task entries).
 */
export const START_STALL_WATCH = `
  if (window.__stallWatch) clearInterval(window.__stallWatch.timer)
  const watch = { longest: 0, last: performance.now() }
  watch.timer = setInterval(() => {
    const now = performance.now()
    watch.longest = Math.max(watch.longest, now - watch.last)
    watch.last = now
  }, ${HEARTBEAT_MS})
  window.__stallWatch = watch
`

/** Runs in the page: stops the heartbeat and answers the longest stall in milliseconds. */
export const TAKE_STALL = `
  const watch = window.__stallWatch
  clearInterval(watch.timer)
  return Math.max(0, Math.max(watch.longest, performance.now() - watch.last) - ${HEARTBEAT_MS})
`

export function formatStall(milliseconds: number | undefined): string {
  if (milliseconds === undefined) return 'n/a'
  return milliseconds >= 1000 ? `${(milliseconds / 1000).toFixed(1)} s` : `${milliseconds.toFixed(0)} ms`
}
