// The streaming benchmark's part in the real program under Xvfb: answers of growing length stream from the provider
// emulator into the program's own chat page, typed and sent from the draft page as a user would, and the time from
// each read of the answer's streams in the page to the next painted frame is printed.
//
// The program's page carries no timing hooks, so the script given to it wraps the stream reader's `read` to note
// when each read arrives, and marks a frame painted once the task after its animation frame runs.
import { existsSync } from 'node:fs'
import type { ProviderEmulator } from '../provider-emulator/index.mjs'
import { pssMiB, watchMemory } from './processMemory'
import { formatStall, START_STALL_WATCH, TAKE_STALL, type HostileAnswer } from './hostileAnswers'
import { startDrivenProgram } from '../test-support/native/drivenProgram'
import { startKeyring } from '../test-support/native/keyring'
import { waitFor, webProcessesOf } from '../test-support/native/processes'
import { programPath } from '../test-support/native/program'
import type { Session } from '../test-support/native/webdriver'

const PROVIDER_KEY = 'custom_Bench_00000000-0000-4000-8000-000000000004'
const ENTER = '\uE007'
/** White space and the marks Markdown draws as structure, left out when the end of an answer's text is compared. */
const BARE_MARKS = /[\s`*_#>|-]/g
const END_ON_SCREEN_LIMIT_MS = 60_000

export interface ProgramStreamOptions {
  emulator: ProviderEmulator
  apiKey: string
  model: string
  /** One list of pieces for each answer length, by its label. */
  answers: Array<{ label: string; pieces: string[] }>
  pieceDelayMs: number
  /** Answers whose longest stall of the page's thread is printed, streaming and on opening them again. */
  hostileAnswers: HostileAnswer[]
}

/** Sets up the emulator as the user's provider; the page moves the key into the keyring when it starts again. */
async function configureProvider(session: Session, options: ProgramStreamOptions, baseUrl: string): Promise<void> {
  await mountedPage(session)
  await session.execute(
    `const [key, baseUrl, apiKey, model] = arguments
     const provider = { key, origin: 'custom', displayName: 'Bench', apiKey, baseUrl, showApiKey: true, showBaseUrl: true,
       showDelete: true, isActive: true, selectedModels: [model], providerModels: [] }
     localStorage.setItem('config/providerList', JSON.stringify({ [key]: provider }))
     localStorage.setItem('config/defaultModel', model)
     localStorage.setItem('config/defaultModelProvider', key)
     location.reload()`,
    [PROVIDER_KEY, baseUrl, options.apiKey, options.model],
  )
  await waitFor('the page with its provider', async () =>
    (await session.execute<boolean>(`return !!document.querySelector('.model-trigger') && !JSON.stringify(localStorage).includes(arguments[0])`, [options.apiKey]))
      ? true
      : undefined,
    180_000,
  )
}

/** Runs in the page: notes each read's arrival and the frame that painted it. */
const INSTALL_READ_TIMER = `
  if (!window.__streamReads) {
    window.__streamReads = { latencies: [], done: 0 }
    const record = window.__streamReads
    const read = ReadableStreamDefaultReader.prototype.read
    let waiting = []
    ReadableStreamDefaultReader.prototype.read = function (...args) {
      return read.apply(this, args).then((result) => {
        if (result.done) { record.done += 1; return result }
        waiting.push(performance.now())
        if (waiting.length === 1) {
          requestAnimationFrame(() => {
            const channel = new MessageChannel()
            channel.port1.onmessage = () => {
              const painted = performance.now()
              for (const arrived of waiting) record.latencies.push(painted - arrived)
              waiting = []
            }
            channel.port2.postMessage(null)
          })
        }
        return result
      })
    }
  }
  window.__streamReads.latencies = []
  window.__streamReads.done = 0
`

/**
 * Runs in the page: whether the last answer is drawn to its end (its text, less white space and Markdown's marks,
 * ends with the given tail) and its last character is on screen, not hidden behind or clipped by anything. A last
 * character in a box that scrolls sideways (a wide code block or table) counts when its line is on screen in that box:
 * such a box opens at its left edge.
 */
const END_ON_SCREEN = `
  const [tail] = arguments
  const answers = document.querySelectorAll('.message-container[data-role="assistant"] .message-content-area')
  const answer = answers[answers.length - 1]
  if (!answer || !answer.textContent.replace(${String(BARE_MARKS)}, '').endsWith(tail)) return false
  const walker = document.createTreeWalker(answer, NodeFilter.SHOW_TEXT)
  let last = null
  for (let node = walker.nextNode(); node; node = walker.nextNode()) if (node.data.trim()) last = node
  if (!last) return tail === ''
  const end = last.data.trimEnd().length
  const range = document.createRange()
  range.setStart(last, end - 1)
  range.setEnd(last, end)
  const box = range.getBoundingClientRect()
  if (box.width === 0 || box.bottom < 0 || box.top > innerHeight) return false
  let sideways = last.parentElement
  while (sideways && sideways !== answer && !(sideways.scrollWidth > sideways.clientWidth && /auto|scroll/.test(getComputedStyle(sideways).overflowX))) sideways = sideways.parentElement
  const shown = sideways && sideways !== answer ? sideways.getBoundingClientRect() : undefined
  const x = shown ? Math.min(Math.max(box.left + box.width / 2, shown.left + 1), shown.right - 1) : box.left + box.width / 2
  const hit = document.elementFromPoint(x, box.top + box.height / 2)
  if (shown) return !!hit && sideways.contains(hit)
  return !!hit && (hit.contains(last) || last.parentElement.contains(hit))
`

/** The answer's text as the view shows it, less its reasoning, white space and Markdown's marks: its last characters. */
function drawnTail(answer: HostileAnswer): string {
  return (answer.reply.pieces ?? []).join('').replace(/^<think>[\s\S]*?<\/think>/, '').replace(BARE_MARKS, '').slice(-6)
}

/** Seconds until the answer's end is on screen, polled from `since`; undefined when it is not within the limit. */
async function secondsUntilEndOnScreen(session: Session, tail: string, since: number): Promise<number | undefined> {
  while (Date.now() - since < END_ON_SCREEN_LIMIT_MS) {
    // A page busy for longer than a driver request waits is not done drawing either.
    if (await session.execute<boolean>(END_ON_SCREEN, [tail]).catch(() => false)) return (Date.now() - since) / 1000
    await new Promise((resolve) => setTimeout(resolve, 200))
  }
  return undefined
}

interface HostileFigures {
  streaming: number
  reopening: number
  /** Seconds from the stream's end, and from opening the conversation again, to the answer's end on screen. */
  endStreamed?: number
  endReopened?: number
  /** How far the web processes' memory grew above what they held before, at its highest, in MiB. */
  grownStreaming: number
  grownReopening: number
}

/**
 * The longest stall, taken a second from now: asked for with the longer wait of a script that answers later, since
 * a page that stalls for long would outlast an ordinary one.
 */
function stallAfterASecond(session: Session): Promise<number> {
  return session.executeAsync<number>(`const done = arguments[arguments.length - 1]
    setTimeout(() => done((() => { ${TAKE_STALL} })()), 1000)`)
}

/** The page mounted, waited for as long as a busy machine may take to start the program. */
function mountedPage(session: Session): Promise<true> {
  return waitFor('the mounted page', async () => ((await session.execute<boolean>('return document.querySelector("#app")?.childElementCount > 0')) ? true : undefined), 180_000)
}

/** The program on its draft page, its stream reader watched; answers the draft's input box. */
async function onDraftPage(session: Session) {
  await session.execute(`location.hash = '#/'`)
  const box = await waitFor('the draft page', () => session.findElement('.home-wide textarea'), 60_000)
  await session.execute(INSTALL_READ_TIMER)
  return box
}

/**
 * Sends one hostile answer from the draft page, then starts the program again and opens the conversation; answers
 * the figures and the session of the program started again.
 */
async function streamHostileAnswer(program: ProgramUnderTest, options: ProgramStreamOptions, answer: HostileAnswer) {
  const tail = drawnTail(answer)
  const box = await onDraftPage(program.session)
  const idle = await pssMiB(await webProcessesOf(program.driverPid))
  const memory = watchMemory(program.driverPid)
  await program.session.execute(START_STALL_WATCH)
  options.emulator.script({ ...answer.reply })
  await program.session.sendKeys(box, `Tell me about tea.${ENTER}`)
  await waitFor('the end of the answer', async () => ((await program.session.execute<number>('return window.__streamReads.done')) > 0 ? true : undefined), 900_000)
  const endStreamed = await secondsUntilEndOnScreen(program.session, tail, Date.now())
  // The answer's final state is drawn after its end is on screen.
  const streaming = await stallAfterASecond(program.session)
  const grownStreaming = (await memory.stop()) - idle
  const address = await program.session.execute<string>('return location.hash')

  await program.restart()
  await onDraftPage(program.session)
  const reopenIdle = await pssMiB(await webProcessesOf(program.driverPid))
  const reopenMemory = watchMemory(program.driverPid)
  await program.session.execute(START_STALL_WATCH)
  const opened = Date.now()
  await program.session.execute('location.hash = arguments[0]', [address])
  await waitFor('the conversation', async () => ((await program.session.execute<number>(`return document.querySelectorAll('.message-container').length`)) >= 2 ? true : undefined), 900_000)
  const endReopened = await secondsUntilEndOnScreen(program.session, tail, opened)
  const reopening = await stallAfterASecond(program.session)
  const grownReopening = (await reopenMemory.stop()) - reopenIdle
  return { streaming, reopening, endStreamed, endReopened, grownStreaming, grownReopening } satisfies HostileFigures
}

/** One build of the program, driven with a user and keyring of its own: the session can be started again. */
interface ProgramUnderTest {
  session: Session
  driverPid: number
  /** Ends the program and starts it again on the same user's data. */
  restart(): Promise<void>
}

const percentile = (values: number[], fraction: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * fraction))] ?? 0

const HOSTILE_HEADER = `  ${'answer'.padEnd(36)}${'program'.padEnd(9)}${'streaming'.padStart(10)}${'reopened'.padStart(10)}${'end (s)'.padStart(9)}${'end again'.padStart(11)}${'+MiB'.padStart(7)}${'+MiB again'.padStart(12)}`

function hostileRow(label: string, variant: string, figures: HostileFigures | string): string {
  const head = `  ${label.padEnd(36)}${variant.padEnd(9)}`
  if (typeof figures === 'string') return `${head}  ${figures}`
  const seconds = (value: number | undefined) => (value === undefined ? 'no' : value.toFixed(1))
  return (
    head +
    `${formatStall(figures.streaming).padStart(10)}${formatStall(figures.reopening).padStart(10)}${seconds(figures.endStreamed).padStart(9)}${seconds(figures.endReopened).padStart(11)}` +
    `${figures.grownStreaming.toFixed(0).padStart(7)}${figures.grownReopening.toFixed(0).padStart(12)}`
  )
}

/** Streams the answers into one build of the program; answers the hostile answers' figures by label. */
async function measureProgram(options: ProgramStreamOptions, variant: ProgramVariant): Promise<Map<string, HostileFigures | string>> {
  const figures = new Map<string, HostileFigures | string>()
  const keyring = await startKeyring()
  const driven = await startDrivenProgram(undefined, { DBUS_SESSION_BUS_ADDRESS: keyring.address })
  const program: ProgramUnderTest = {
    session: await driven.driver.newSession([], variant.program),
    driverPid: driven.driver.pid,
    async restart() {
      await this.session.end()
      this.session = await driven.driver.newSession([], variant.program)
      await mountedPage(this.session)
    },
  }
  try {
    await configureProvider(program.session, options, options.emulator.baseUrls.openai)
    console.log('')
    console.log(`The real program (${variant.label}) under Xvfb: a read of the answer's streams in the page to the next painted frame (milliseconds)`)
    console.log(`  ${'answer'.padEnd(8)}${'reads'.padStart(8)}${'median'.padStart(9)}${'p90'.padStart(8)}${'first 10%'.padStart(11)}${'last 10%'.padStart(10)}`)
    for (const { label, pieces } of options.answers) {
      const box = await onDraftPage(program.session)
      options.emulator.script({ pieces, delayMs: options.pieceDelayMs })
      await program.session.sendKeys(box, `Tell me about tea.${ENTER}`)
      await waitFor('the end of the answer', async () => ((await program.session.execute<number>('return window.__streamReads.done')) > 0 ? true : undefined), 600_000)
      const latencies = await program.session.execute<number[]>('return window.__streamReads.latencies')
      const tenth = Math.max(1, Math.floor(latencies.length / 10))
      const median = (values: number[]) => percentile(values, 0.5)
      console.log(
        `  ${label.padEnd(8)}${String(latencies.length).padStart(8)}${median(latencies).toFixed(2).padStart(9)}${percentile(latencies, 0.9).toFixed(2).padStart(8)}` +
          `${median(latencies.slice(0, tenth)).toFixed(2).padStart(11)}${median(latencies.slice(-tenth)).toFixed(2).padStart(10)}`,
      )
    }
    if (options.hostileAnswers.length > 0) {
      console.log('')
      console.log(`The real program (${variant.label}), hostile answers, as each is measured:`)
      console.log(HOSTILE_HEADER)
    }
    for (const answer of options.hostileAnswers) {
      const measured = await streamHostileAnswer(program, options, answer).catch((error: Error) => `failed: ${error.message.split('\n')[0]}`)
      figures.set(answer.label, measured)
      console.log(hostileRow(answer.label, variant.label, measured))
      // A failed case may leave the program stuck; the next starts afresh.
      if (typeof measured === 'string') await program.restart().catch(() => program.restart())
    }
  } finally {
    await program.session.end().catch(() => undefined)
    await driven.stop()
    await keyring.stop()
  }
  return figures
}

export interface ProgramVariant {
  label: string
  program: string
}

/**
 * Streams each answer into a new conversation of each build of the program (this checkout's, and the base's when
 * one is given) and prints the figures: the latency per read, and for each hostile answer the longest stall of the
 * page's thread while it streams and when its conversation is opened after a restart, how long until its end is on
 * screen, and how far the web process's memory grew.
 */
export async function measureProgramStreaming(options: ProgramStreamOptions, base?: ProgramVariant): Promise<void> {
  if (!existsSync(programPath)) {
    console.log(`The real program is not built (${programPath}); its streaming figures are left out.`)
    return
  }
  const variants = [{ label: 'this', program: programPath }, ...(base ? [base] : [])]
  const results: Map<string, HostileFigures | string>[] = []
  for (const variant of variants) results.push(await measureProgram(options, variant))
  if (options.hostileAnswers.length === 0) return
  console.log('')
  console.log("The real program under Xvfb, hostile answers: longest stall of the page's thread streaming and opened again after a")
  console.log('restart; seconds from the end of the stream (and from opening) to the answer\'s end on screen ("no": not within')
  console.log(`${END_ON_SCREEN_LIMIT_MS / 1000} s); the web process's memory growth at its highest, in MiB`)
  console.log(HOSTILE_HEADER)
  for (const answer of options.hostileAnswers) {
    variants.forEach((variant, index) => console.log(hostileRow(answer.label, variant.label, results[index].get(answer.label) ?? 'not measured')))
  }
}
