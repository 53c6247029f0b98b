// The page's sources as they were at a base revision, so that a benchmark prints its figures beside a baseline
// taken in the same run on the same (often busy) machine.
import { execFileSync } from 'node:child_process'
import { mkdtemp, rm, symlink } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { HARNESS_PAGES_FOLDER } from '../test-support/harness'

export interface BaseCheckout {
  folder: string
  revision: string
  remove(): Promise<void>
}

const root = fileURLToPath(new URL('../..', import.meta.url))

/** The base revisions: BENCH_BASE_REVISION (one, or several separated by commas), by default where this branch left main. */
export function baseRevisions(): string[] {
  const named = process.env.BENCH_BASE_REVISION ?? execFileSync('git', ['merge-base', 'HEAD', 'main'], { cwd: root }).toString().trim()
  return named.split(',').map((revision) => revision.trim())
}

/** The page as it was at a base revision (by default the first of `baseRevisions`), with its build settings and this checkout's packages. */
export async function checkOutBase(revision = baseRevisions()[0]): Promise<BaseCheckout> {
  const folder = await mkdtemp(join(tmpdir(), 'paldrix-bench-base-'))
  const git = (...args: string[]) => execFileSync('git', args, { cwd: root, maxBuffer: 1 << 30 })
  execFileSync('tar', ['-x', '-C', folder], { input: git('archive', revision, 'web', 'tools', 'vite.config.ts', 'tsconfig.json') })
  // Revisions before the shared test drivers moved to tools/ hold the harness pages in e2e/harness.
  const pages = git('ls-tree', '-d', '--name-only', revision, HARNESS_PAGES_FOLDER).length > 0 ? HARNESS_PAGES_FOLDER : 'e2e/harness'
  execFileSync('tar', ['-x', '-C', folder], { input: git('archive', `--prefix=${HARNESS_PAGES_FOLDER}/`, `${revision}:${pages}`) })
  await symlink(join(root, 'node_modules'), join(folder, 'node_modules'))
  return { folder, revision: revision.slice(0, 7), remove: () => rm(folder, { recursive: true, force: true }) }
}
