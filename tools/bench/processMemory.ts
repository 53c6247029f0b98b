import { readFile } from 'node:fs/promises'

/** The proportional set size (PSS) of the processes, summed, in MiB; a process that has ended counts nothing. */
export async function pssMiB(pids: number[]): Promise<number> {
  let kiB = 0
  for (const pid of pids) {
    const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8').catch(() => '')
    kiB += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0)
  }
  return kiB / 1024
}
