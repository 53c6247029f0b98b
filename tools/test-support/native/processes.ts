import { spawn, type ChildProcess, type SpawnOptions } from 'node:child_process'
import { once } from 'node:events'
import { readdir, readFile } from 'node:fs/promises'

export interface RunningProcess {
  child: ChildProcess
  stdout: () => string
  stderr: () => string
  /** Resolves with the exit code (or the signal name) once the process has ended. */
  exited: Promise<number | string>
  stop: () => Promise<void>
}

/** Starts a process, collects what it writes, and stops it (by its own id) on request. */
export function startProcess(command: string, args: string[], options: SpawnOptions = {}): RunningProcess {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options })
  let stdout = ''
  let stderr = ''
  child.stdout?.on('data', (chunk: Buffer) => (stdout += chunk.toString()))
  child.stderr?.on('data', (chunk: Buffer) => (stderr += chunk.toString()))
  const exited = new Promise<number | string>((resolve) =>
    child.on('exit', (code, signal) => resolve(code ?? signal ?? 'unknown')),
  )
  return {
    child,
    stdout: () => stdout,
    stderr: () => stderr,
    exited,
    stop: async () => {
      if (child.exitCode !== null || child.signalCode !== null) return
      child.kill('SIGTERM')
      await exited
    },
  }
}

/** The ids of the processes below a process (its children, theirs and so on), read from /proc. */
export async function descendantsOf(pid: number): Promise<number[]> {
  const parents = new Map<number, number[]>()
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    // The parent id is the second field after the command name, which sits in parentheses.
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '')
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
    if (parent) parents.set(parent, [...(parents.get(parent) ?? []), Number(entry)])
  }
  const found: number[] = []
  const walk = (id: number) => (parents.get(id) ?? []).forEach((child) => (found.push(child), walk(child)))
  walk(pid)
  return found
}

/** The processor time, in clock ticks, that the processes have used so far (those already gone count nothing). */
export async function processorTicks(pids: number[]): Promise<number> {
  let ticks = 0
  for (const pid of pids) {
    const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => '')
    // utime and stime, the 14th and 15th fields, are the 12th and 13th after the parenthesised command name.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    ticks += (Number(fields[11]) || 0) + (Number(fields[12]) || 0)
  }
  return ticks
}

/** The program's web processes below a process (WebKit names them so; the kernel keeps 15 characters of a name). */
export async function webProcessesOf(pid: number): Promise<number[]> {
  const processes = await descendantsOf(pid)
  const names = await Promise.all(processes.map((id) => readFile(`/proc/${id}/comm`, 'utf8').catch(() => '')))
  return processes.filter((_, index) => names[index].startsWith('WebKitWebProces'))
}

/** Runs a command to its end and gives its output; fails when it exits with another code than 0. */
export async function run(command: string, args: string[], env: NodeJS.ProcessEnv): Promise<string> {
  const process = startProcess(command, args, { env })
  const code = await process.exited
  if (code !== 0) throw new Error(`${command} ${args.join(' ')} ended with ${code}: ${process.stderr()}`)
  return process.stdout()
}

export async function waitFor<T>(what: string, probe: () => Promise<T | undefined>, timeoutMs = 30_000): Promise<T> {
  const deadline = Date.now() + timeoutMs
  let lastError: unknown
  while (Date.now() < deadline) {
    try {
      const value = await probe()
      if (value !== undefined) return value
    } catch (error) {
      lastError = error
    }
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${String(lastError)}` : ''}`)
}

export { once }
