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
export function cut(text: string, size: number): string[] {
  const pieces: string[] = []
  for (let start = 0; start < text.length; start += size) pieces.push(text.slice(start, start + size))
  return pieces
}

/** `count` characters drawn from the common CJK ideographs by a fixed-seed generator: text with no spaces at all. */
export function randomIdeographs(count: number): string {
  let seed = 31
  const characters: string[] = []
  for (let index = 0; index < count; index += 1) {
    seed = (Math.imul(seed, 1_103_515_245) + 12_345) >>> 0
    characters.push(String.fromCharCode(0x4e00 + ((seed >>> 8) % 0x5200)))
  }
  return characters.join('')
}

const SUBJECTS = ['这家茶馆的老板', '我的外婆', '山里的茶农', '城里的年轻人', '远道而来的客人', '隔壁的老师', '书上的作者', '小镇的邮递员', '河边的渔夫', '学校的厨师', '街角的画家', '新来的学徒']
const DOINGS = ['每天清晨都会', '总是耐心地', '在雨天里喜欢', '过年的时候才', '闲下来时常常', '一有机会就']
const OBJECTS = ['用山泉水泡一壶龙井', '把晒干的茶叶收进陶罐', '讲起几十年前的旧事', '在院子里慢慢地扫落叶', '给远方的朋友写一封长信', '把新采的嫩芽摊在竹匾上', '听着收音机里的戏曲', '和邻居们围坐着喝茶']
const ENDINGS = ['，日子过得平静而踏实。', '，仿佛时间在这里走得更慢。', '。', '，这是他多年来的习惯。', '，大家都说这样最好。']

/**
 * Ordinary Chinese prose of `length` characters: a few hundred distinct sentences, four to seven to a paragraph,
 * as a model writes an essay.
 */
function chineseProse(length: number): string {
  const sentences: string[] = []
  for (let index = 0; sentences.length < 400; index += 1) {
    const doing = Math.floor(index / SUBJECTS.length)
    const object = Math.floor(doing / DOINGS.length)
    sentences.push(`${SUBJECTS[index % SUBJECTS.length]}${DOINGS[doing % DOINGS.length]}${OBJECTS[object % OBJECTS.length]}${ENDINGS[index % ENDINGS.length]}`)
  }
  const paragraphs: string[] = []
  let written = 0
  for (let index = 0; written < length; index += 1) {
    const count = 4 + (index % 4)
    const paragraph = Array.from({ length: count }, (_, offset) => sentences[(index * 13 + offset * 29) % sentences.length]).join('')
    paragraphs.push(paragraph)
    written += paragraph.length + 2
  }
  return paragraphs.join('\n\n').slice(0, length)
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
    { label: '1 MB of random Chinese characters', reply: { pieces: cut(randomIdeographs(1024 * KB), 4 * KB), delayMs: 2 } },
    { label: '200 KB of Chinese prose', reply: { pieces: cut(chineseProse(200 * KB), 100), delayMs: 1 } },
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
