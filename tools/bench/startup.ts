// Start-up benchmark of what a person sees: the program side by side with a bare web view window that
// shows a one-line page (build/tools/bench/bare_web_view), on a virtual display.
//
//   npx vite-node tools/bench/startup.ts [runs]       (needs the default build: tools/test.sh, or
//                                                      cmake --build build --target paldrix bare_web_view)
//
// Each run starts one of the two on a fresh user's folders and reads the virtual screen every few
// milliseconds. Its time is from exec to the last change of the screen before two seconds without one;
// the screen is watched for at least settleMs in all, so that a stall longer than two seconds (a blank
// window before the page's first screen) is not taken for the end. Once the screen is still, the
// proportional set size (PSS) of the program and every process it started (WebKit's web and network
// processes) is summed, and so is the processor time they have used. The two take turns, so that a noisy
// machine loads them alike. It prints every run, the median and the slowest of each, and how the program
// does against its targets. On a machine that other work keeps busy, the processor time and the run-by-run
// difference in memory say more than the medians: a start that needs more processor time is slowed more,
// and the PSS of shared libraries falls as other processes map them too.
//
// PALDRIX_HARDWARE_ACCELERATION, when set here, is passed to the program (never to the bare window).

import { closeSync, mkdtempSync, openSync, readSync, rmSync, statSync } from 'node:fs'
import { readFile } from 'node:fs/promises'
import { join } from 'node:path'
import { startVirtualDisplay } from '../test-support/native/display'
import { descendantsOf, startProcess, waitFor } from '../test-support/native/processes'
import { makeProfile, programPath, repositoryRoot } from '../test-support/native/program'
import { pssMiB } from './processMemory'

const runs = Number(process.argv[2] ?? 7)
const bareWebViewPath = join(repositoryRoot, 'build/tools/bench/bare_web_view')
const sampleMs = 4
const stillMs = 2000
const settleMs = 8000
const giveUpMs = 60_000
const clockTicksPerSecond = 100

const targets = { medianRatio: 1.3, slowestRatio: 1.5, extraMemoryMiB: 60 }

interface Contender {
  name: string
  path: string
  environment: NodeJS.ProcessEnv
  timesMs: number[]
  memoryMiB: number[]
  processorMs: number[]
}

/** The screen as Xvfb keeps it in its framebuffer file, read whole into one of two buffers in turn. */
class ScreenReader {
  private readonly file: number
  private current: Buffer
  private previous: Buffer

  constructor(path: string) {
    this.file = openSync(path, 'r')
    const size = statSync(path).size
    this.current = Buffer.alloc(size)
    this.previous = Buffer.alloc(size)
    this.read()
  }

  /** Reads the screen again; answers whether it differs from the last reading. */
  changed(): boolean {
    ;[this.previous, this.current] = [this.current, this.previous]
    this.read()
    return !this.current.equals(this.previous)
  }

  close(): void {
    closeSync(this.file)
  }

  private read(): void {
    readSync(this.file, this.current, 0, this.current.length, 0)
  }
}

/** Processor time (user and system) that the processes have used so far. */
async function processorTimeMs(pids: number[]): Promise<number> {
  let ticks = 0
  for (const pid of pids) {
    const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => '')
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    ticks += Number(fields[11] ?? 0) + Number(fields[12] ?? 0)
  }
  return ticks * (1000 / clockTicksPerSecond)
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))

/** The moment of the screen's last change before it stayed still long enough. */
async function lastChangeBeforeStillness(screen: ScreenReader, started: number, checkAlive: () => void): Promise<number> {
  let lastChange: number | undefined
  for (;;) {
    await sleep(sampleMs)
    const now = performance.now()
    if (screen.changed()) lastChange = now
    if (lastChange !== undefined && now - lastChange >= stillMs && now - started >= settleMs) return lastChange
    if (now - started > giveUpMs) throw new Error(`the screen did not come to rest in ${giveUpMs} ms`)
    checkAlive()
  }
}

async function measure(contender: Contender, display: string, screen: ScreenReader): Promise<void> {
  const profile = await makeProfile()
  screen.changed()
  const started = performance.now()
  const program = startProcess(contender.path, [], { env: profile.environment(display, contender.environment), stdio: 'ignore' })
  try {
    const lastChange = await lastChangeBeforeStillness(screen, started, () => {
      if (program.child.exitCode !== null) throw new Error(`${contender.name} ended with ${program.child.exitCode}`)
    })
    const pid = program.child.pid ?? -1
    const processes = [pid, ...(await descendantsOf(pid))]
    contender.timesMs.push(lastChange - started)
    contender.memoryMiB.push(await pssMiB(processes))
    contender.processorMs.push(await processorTimeMs(processes))
    await program.stop()
    // WebKit's helpers end when the program does; the next run must find the screen and the machine as before.
    await waitFor('the helper processes to end', async () =>
      (await Promise.all(processes.map((helper) => readFile(`/proc/${helper}/stat`).then(() => true, () => false)))).some(Boolean)
        ? undefined
        : true,
    )
  } finally {
    await program.stop()
    await profile.remove()
  }
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}

const ms = (value: number) => `${value.toFixed(0)} ms`
const mib = (value: number) => `${value.toFixed(1)} MiB`

function verdict(label: string, value: number, limit: number, format: (value: number) => string): string {
  const outcome = value <= limit ? 'met' : `missed by ${format(value - limit)} (${((value / limit - 1) * 100).toFixed(0)} %)`
  return `  ${label}: ${format(value)} against at most ${format(limit)}: ${outcome}`
}

async function main(): Promise<void> {
  const framebufferFolder = mkdtempSync(join(statSync('/dev/shm', { throwIfNoEntry: false })?.isDirectory() ? '/dev/shm' : '/tmp', 'paldrix-bench-'))
  const display = await startVirtualDisplay({ framebufferFolder })
  const screen = new ScreenReader(join(framebufferFolder, 'Xvfb_screen0'))
  const forced = process.env.PALDRIX_HARDWARE_ACCELERATION
  const program: Contender = {
    name: 'program',
    path: programPath,
    environment: forced === undefined ? {} : { PALDRIX_HARDWARE_ACCELERATION: forced },
    timesMs: [],
    memoryMiB: [],
    processorMs: [],
  }
  const bare: Contender = { name: 'bare web view', path: bareWebViewPath, environment: {}, timesMs: [], memoryMiB: [], processorMs: [] }
  console.log(`${runs} runs each, taking turns; PALDRIX_HARDWARE_ACCELERATION ${forced === undefined ? 'unset' : `=${forced}`}`)
  try {
    for (let run = 0; run < runs; run++) {
      const order = run % 2 === 0 ? [program, bare] : [bare, program]
      for (const contender of order) await measure(contender, display.display, screen)
      console.log(
        `run ${run + 1}: program ${ms(program.timesMs[run])}, ${mib(program.memoryMiB[run])}; ` +
          `bare web view ${ms(bare.timesMs[run])}, ${mib(bare.memoryMiB[run])}`,
      )
    }
  } finally {
    screen.close()
    await display.stop()
    rmSync(framebufferFolder, { recursive: true, force: true })
  }

  console.log('\n                                  program   bare web view')
  const row = (label: string, of: (contender: Contender) => string) =>
    console.log(`${label.padEnd(32)}${of(program).padStart(10)}${of(bare).padStart(16)}`)
  row('exec to a still screen, median', (contender) => ms(median(contender.timesMs)))
  row('exec to a still screen, slowest', (contender) => ms(Math.max(...contender.timesMs)))
  row('PSS once idle, median', (contender) => mib(median(contender.memoryMiB)))
  row('PSS once idle, largest', (contender) => mib(Math.max(...contender.memoryMiB)))
  row('processor time used, median', (contender) => ms(median(contender.processorMs)))
  const differences = program.memoryMiB.map((memory, run) => memory - bare.memoryMiB[run])
  console.log(`\nPSS of the program less the bare web view's in the same run: median ${mib(median(differences))}`)
  console.log('\ntargets:')
  console.log(verdict('median time', median(program.timesMs), targets.medianRatio * median(bare.timesMs), ms))
  console.log(verdict('slowest time', Math.max(...program.timesMs), targets.slowestRatio * Math.max(...bare.timesMs), ms))
  console.log(verdict('median memory', median(program.memoryMiB), median(bare.memoryMiB) + targets.extraMemoryMiB, mib))
}

await main()
