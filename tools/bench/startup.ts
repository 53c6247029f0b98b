// Start-up benchmark of the real program under Xvfb, driven through WebKitWebDriver.
//
//   npx vite-node tools/bench/startup.ts [runs]        (needs build/paldrix: tools/start.sh or tools/test.sh)
//
// For each run it starts the program, measures the time from the program's exec to the page's root
// component being mounted (the process's age when #app first has children), waits until the program
// is idle and sums the proportional set size (PSS) of the program and every process it started
// (WebKit's web and network processes). It prints the median, the spread and the last run's processes.

import { readFileSync, readdirSync } from 'node:fs'
import { startVirtualDisplay } from '../../e2e/native/support/display'
import { makeProfile } from '../../e2e/native/support/program'
import { WebDriver, type Session } from '../../e2e/native/support/webdriver'

const runs = Number(process.argv[2] ?? 7)
const idleMs = 3000
const clockTicksPerSecond = 100

interface ProcessInfo {
  pid: number
  parent: number
  name: string
  startTicks: number
}

function readProcess(pid: number): ProcessInfo | undefined {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    const nameEnd = stat.lastIndexOf(')')
    const fields = stat.slice(nameEnd + 2).split(' ')
    return { pid, parent: Number(fields[1]), name: stat.slice(stat.indexOf('(') + 1, nameEnd), startTicks: Number(fields[19]) }
  } catch {
    return undefined
  }
}

function allProcesses(): ProcessInfo[] {
  return readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .map((entry) => readProcess(Number(entry)))
    .filter((info): info is ProcessInfo => info !== undefined)
}

function descendantsOf(root: number, processes: ProcessInfo[]): ProcessInfo[] {
  const found: ProcessInfo[] = []
  const queue = [root]
  while (queue.length > 0) {
    const parent = queue.shift()
    for (const info of processes.filter((candidate) => candidate.parent === parent)) {
      found.push(info)
      queue.push(info.pid)
    }
  }
  return found
}

function findProgram(driverPid: number): ProcessInfo | undefined {
  return descendantsOf(driverPid, allProcesses()).find((info) => info.name === 'paldrix')
}

function uptimeSeconds(): number {
  return Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0])
}

function pssKiB(pid: number): number {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
    return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0)
  } catch {
    return 0
  }
}

async function waitForMount(session: Session, driverPid: number): Promise<number> {
  for (;;) {
    const program = findProgram(driverPid)
    const mounted = await session
      .execute<boolean>('return document.querySelector("#app")?.childElementCount > 0')
      .catch(() => false)
    if (mounted && program) return uptimeSeconds() - program.startTicks / clockTicksPerSecond
    await new Promise((resolve) => setTimeout(resolve, 5))
  }
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}

async function main(): Promise<void> {
  const screen = await startVirtualDisplay()
  const profile = await makeProfile()
  const driver = await WebDriver.start(profile.environment(screen.display))
  const startupMs: number[] = []
  const totalPssKiB: number[] = []
  let breakdown: string[] = []
  try {
    for (let run = 0; run < runs; run++) {
      const session = await driver.newSession()
      startupMs.push((await waitForMount(session, driver.pid)) * 1000)
      await new Promise((resolve) => setTimeout(resolve, idleMs))
      const program = findProgram(driver.pid)
      if (!program) throw new Error('the program is not running')
      const processes = [program, ...descendantsOf(program.pid, allProcesses())]
      totalPssKiB.push(processes.reduce((sum, info) => sum + pssKiB(info.pid), 0))
      breakdown = processes.map((info) => `${info.name} (${info.pid}): ${(pssKiB(info.pid) / 1024).toFixed(1)} MiB`)
      await session.end()
      console.log(`run ${run + 1}: start-up ${startupMs[run].toFixed(0)} ms, PSS ${(totalPssKiB[run] / 1024).toFixed(1)} MiB`)
    }
  } finally {
    await driver.stop()
    await screen.stop()
    await profile.remove()
  }
  console.log(`\nstart-up, exec to mounted page: median ${median(startupMs).toFixed(0)} ms ` +
    `(min ${Math.min(...startupMs).toFixed(0)}, max ${Math.max(...startupMs).toFixed(0)}, ${runs} runs; 10 ms clock)`)
  console.log(`memory once idle (PSS of all the program's processes): median ${(median(totalPssKiB) / 1024).toFixed(1)} MiB`)
  console.log(`last run:\n  ${breakdown.join('\n  ')}`)
}

await main()
