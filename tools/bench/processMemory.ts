import { readFile } from 'node:fs/promises'
import { webProcessesOf } from '../test-support/native/processes'

const MEMORY_SAMPLE_MS = 250

/** The proportional set size (PSS) of the processes, summed, in MiB; a process that has ended counts nothing. */
export async function pssMiB(pids: number[]): Promise<number> {
  let kiB = 0
  for (const pid of pids) {
    const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8').catch(() => '')
    kiB += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0)
  }
  return kiB / 1024
}

/** Samples the web processes' memory until `stop` is called; answers the highest figure, in MiB. */
export function watchMemory(driverPid: number): { stop(): Promise<number> } {
  let highest = 0
  let sampling = Promise.resolve()
  const sample = () => {
    sampling = sampling.then(async () => {
      highest = Math.max(highest, await pssMiB(await webProcessesOf(driverPid)))
    })
  }
  sample()
  const timer = setInterval(sample, MEMORY_SAMPLE_MS)
  return {
    async stop() {
      clearInterval(timer)
      sample()
      await sampling
      return highest
    },
  }
}
