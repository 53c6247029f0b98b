// The page's sources as they were at a base revision, so that a benchmark prints its figures beside a baseline
// taken in the same run on the same (often busy) machine.
import { execFileSync } from 'node:child_process'
import { mkdtemp, rm, symlink } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'

export interface BaseCheckout {
  folder: string
  revision: string
  remove(): Promise<void>
}

/** The page as it was at the base revision, with this checkout's packages. */
export async function checkOutBase(): Promise<BaseCheckout> {
  const root = fileURLToPath(new URL('../..', import.meta.url))
  const revision = process.env.BENCH_BASE_REVISION ?? execFileSync('git', ['merge-base', 'HEAD', 'main'], { cwd: root }).toString().trim()
  const folder = await mkdtemp(join(tmpdir(), 'paldrix-bench-base-'))
  const archive = execFileSync('git', ['archive', revision, 'web', 'e2e'], { cwd: root, maxBuffer: 1 << 30 })
  execFileSync('tar', ['-x', '-C', folder], { input: archive })
  await symlink(join(root, 'node_modules'), join(folder, 'node_modules'))
  return { folder, revision: revision.slice(0, 7), remove: () => rm(folder, { recursive: true, force: true }) }
}
