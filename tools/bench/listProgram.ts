// The conversation list's part in the real program under Xvfb, beside the program built at the base revision: a
// history of one question and answer per conversation is written into the program's databases, the program is
// started again on it, and for each start the time to the first rows painted is printed; then the list is scrolled
// with the mouse wheel of the X server, as a person does, and the longest gap between painted frames is printed.
//
// The program's page carries no timing hooks and no script can run in it before its own, so the first rows are
// timed by a script that the driver runs as soon as the page has loaded: it looks for rows in each frame from then
// on. Where the rows were drawn before that script ran, the figure is when it found them (marked "at most").
import { existsSync } from 'node:fs'
import { loadavg } from 'node:os'
import { startDrivenProgram } from '../test-support/native/drivenProgram'
import { run, waitFor } from '../test-support/native/processes'
import { findProgramWindow, programPath } from '../test-support/native/program'
import type { Session } from '../test-support/native/webdriver'
import { chooseBenchModel } from './builtPage'
import { median, printSideBySide, seedHistory, startFrameWatch } from './conversationList'

const PROVIDER_KEY = 'custom_Bench_00000000-0000-4000-8000-000000000005'
/** Program starts per build; the medians are printed. */
const STARTS = 3
const WATCHED_MS = 10_000
/** Conversations written per driver request, well within the time a request may take. */
const SEED_BATCH = 1000
/** Wheel steps sent at once between looks at whether the list still scrolls, and the pause between steps. */
const WHEEL_STEPS = 100
const WHEEL_STEP_DELAY_MS = 8

interface StartFigures {
  firstRows: number
  firstPaint: number
  longestFrameGap: number
  late: boolean
}

/**
 * Runs in the page as soon as the driver can run a script: calls back when a frame with a listed conversation has
 * been painted, and from then until `watchedMs` after the start notes the longest gap between painted frames.
 */
function watchFirstRows(done: (found: { late: boolean }) => void, watchedMs: number): void {
  const late = document.querySelector('.chat-item') !== null
  const watch = { longestFrameGap: 0, done: false } as NonNullable<Window['listWatch']>
  window.listWatch = watch
  let last: number | undefined
  const frame = (now: number) => {
    if (last !== undefined) watch.longestFrameGap = Math.max(watch.longestFrameGap, now - last)
    if (watch.firstRowsAt !== undefined) last = now
    else if (document.querySelector('.chat-item'))
      setTimeout(() => {
        watch.firstRowsAt ??= performance.now()
        done({ late })
      })
    if (now < watchedMs) requestAnimationFrame(frame)
    else watch.done = true
  }
  requestAnimationFrame(frame)
}

async function configureAndSeed(session: Session, conversations: number): Promise<void> {
  await session.waitForMountedPage()
  await session.execute(`(${chooseBenchModel.toString()})(arguments[0])`, [PROVIDER_KEY])
  // Both databases are made by the page once it has started: the list's at once, the messages' for their indexing.
  await waitFor('the databases', async () =>
    (await session.executeAsync<boolean>(`const done = arguments[0]; indexedDB.databases().then((all) => done(['ChatDatabase', 'MessageDatabase'].every((name) => all.some((database) => database.name === name))))`))
      ? true
      : undefined,
  )
  for (let from = 0; from < conversations; from += SEED_BATCH) {
    await session.executeAsync(`const [conversations, from, to, done] = arguments; (${seedHistory.toString()})(conversations, from, to).then(() => done())`, [
      conversations,
      from,
      Math.min(conversations, from + SEED_BATCH),
    ])
  }
}

async function timeStart(session: Session): Promise<StartFigures> {
  await session.waitForMountedPage()
  const { late } = await session.executeAsync<{ late: boolean }>(`const done = arguments[arguments.length - 1]; (${watchFirstRows.toString()})(done, ${WATCHED_MS})`)
  await waitFor('the end of the watch', async () => (await session.execute<boolean>('return window.listWatch.done')) || undefined, 120_000)
  return session.execute<StartFigures>(
    `const watch = window.listWatch
     const firstPaint = performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN
     return { firstRows: watch.firstRowsAt, firstPaint, longestFrameGap: watch.longestFrameGap, late: arguments[0] }`,
    [late],
  )
}

/** Scrolls the list with the X server's wheel until a few rounds of steps no longer scroll it; answers the frame figures. */
async function scrollWithWheel(session: Session, display: string): Promise<{ longestFrame: number; mostElements: number; reachedEnd: boolean }> {
  const window = await findProgramWindow(display)
  const { x, y } = await session.execute<{ x: number; y: number }>(
    `const box = document.querySelector('.chat-scroll').getBoundingClientRect()
     return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) }`,
  )
  const xdotool = (args: string[]) => run('xdotool', args, { PATH: process.env.PATH, DISPLAY: display })
  await xdotool(['windowfocus', '--sync', window.id, 'mousemove', '--window', window.id, String(x), String(y)])
  await session.executeAsync(`const done = arguments[0]; (${startFrameWatch.toString()})().then(() => done())`)
  const scrolls = () => session.execute<number>('return window.frameWatch.scrolls')
  let still = 0
  while (still < 2) {
    const before = await scrolls()
    await xdotool(['click', '--repeat', String(WHEEL_STEPS), '--delay', String(WHEEL_STEP_DELAY_MS), '5'])
    still = (await scrolls()) === before ? still + 1 : 0
  }
  return session.execute(
    `const { longestFrame, mostElements, stop } = window.frameWatch
     stop()
     const titles = [...document.querySelectorAll('[data-testid="chat-list"] .chat-item')].map((row) => row.textContent.trim())
     return { longestFrame, mostElements, reachedEnd: titles.at(-1) === 'Conversation 1' }`,
  )
}

async function measureProgram(binary: string, conversations: number): Promise<Record<string, number | string>> {
  const program = await startDrivenProgram()
  let session = await program.driver.newSession([], binary)
  try {
    await configureAndSeed(session, conversations)
    const starts: StartFigures[] = []
    for (let start = 0; start < STARTS; start += 1) {
      await session.end()
      session = await program.driver.newSession([], binary)
      starts.push(await timeStart(session))
    }
    const scroll = await scrollWithWheel(session, program.screen.display)
    return {
      'page start to the first rows painted': median(starts.map((start) => start.firstRows)),
      '  first rows already drawn when looked for (figure is at most)': starts.filter((start) => start.late).length > 0 ? 'yes' : 'no',
      '  of which after the first paint (the frame without rows)': median(starts.map((start) => start.firstRows - start.firstPaint)),
      'then until 10 s: longest gap between painted frames': median(starts.map((start) => start.longestFrameGap)),
      'scrolling the whole list with the wheel: longest frame': scroll.longestFrame,
      'list elements, most at once': scroll.mostElements,
      '  the end of the list reached (the oldest conversation drawn)': scroll.reachedEnd ? 'yes' : 'no',
    }
  } finally {
    await session.end().catch(() => undefined)
    await program.stop()
  }
}

/** Prints the list's figures in this checkout's program and, when one is given, the base revision's program. */
export async function measureProgramList(conversations: number, base?: { label: string; program: string }): Promise<void> {
  if (!existsSync(programPath)) {
    console.log(`The real program is not built (${programPath}); its list figures are left out.`)
    return
  }
  const variants = [...(base ? [{ name: `base ${base.label}`, program: base.program }] : []), { name: 'this branch', program: programPath }]
  const columns = []
  for (const variant of variants) {
    const figures = await measureProgram(variant.program, conversations).catch((error: Error) => ({ 'page start to the first rows painted': `failed: ${error.message.split('\n')[0].slice(-60)}` }))
    columns.push({ name: variant.name, figures })
  }
  const load = loadavg()
    .map((value) => value.toFixed(1))
    .join(' ')
  printSideBySide(`The conversation list with ${conversations} conversations in the real program under Xvfb (ms; medians of ${STARTS} starts, one scroll; load average ${load}):`, columns)
}
