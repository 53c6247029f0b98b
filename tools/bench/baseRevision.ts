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
const git = (...args: string[]) => execFileSync('git', args, { cwd: root, maxBuffer: 1 << 30 })

/** The base revisions: BENCH_BASE_REVISION (one, or several separated by commas), by default where this branch left main. */
export function baseRevisions(): string[] {
  const named = process.env.BENCH_BASE_REVISION ?? git('merge-base', 'HEAD', 'main').toString().trim()
  return named.split(',').map((revision) => revision.trim())
}

/** The page as it was at a base revision (by default the first of `baseRevisions`), with its build settings and this checkout's packages. */
export async function checkOutBase(revision = baseRevisions()[0]): Promise<BaseCheckout> {
  const folder = await mkdtemp(join(tmpdir(), 'paldrix-bench-base-'))
  execFileSync('tar', ['-x', '-C', folder], { input: git('archive', revision, 'web', 'tools', 'vite.config.ts', 'tsconfig.json') })
  // Revisions before the shared test drivers moved to tools/ hold the harness pages in e2e/harness.
  const pages = git('ls-tree', '-d', '--name-only', revision, HARNESS_PAGES_FOLDER).length > 0 ? HARNESS_PAGES_FOLDER : 'e2e/harness'
  execFileSync('tar', ['-x', '-C', folder], { input: git('archive', `--prefix=${HARNESS_PAGES_FOLDER}/`, `${revision}:${pages}`) })
  await symlink(join(root, 'node_modules'), join(folder, 'node_modules'))
  return { folder, revision: revision.slice(0, 7), remove: () => rm(folder, { recursive: true, force: true }) }
}

export interface BaseProgram {
  /** The program as it shipped at the base revision (its page built in). */
  program: string
  revision: string
  remove(): Promise<void>
}

/**
 * The real program as it was at the base revision, built in a temporary copy of that revision's tree with this
 * checkout's packages (the page first, since the program embeds it). Where a compiler cache is set up (as
 * CMAKE_CXX_COMPILER_LAUNCHER), the copy is its base folder, so that sources unchanged since then hit the cache.
 */
export async function buildBaseProgram(revision = baseRevisions()[0]): Promise<BaseProgram> {
  const folder = await mkdtemp(join(tmpdir(), 'paldrix-bench-program-'))
  const remove = () => rm(folder, { recursive: true, force: true })
  try {
    execFileSync('tar', ['-x', '-C', folder], { input: git('archive', revision) })
    await symlink(join(root, 'node_modules'), join(folder, 'node_modules'))
    const quiet = { cwd: folder, stdio: 'ignore' as const, maxBuffer: 1 << 30 }
    execFileSync(join(root, 'node_modules/.bin/vite'), ['build', '--logLevel', 'error'], quiet)
    const compilerCache = { ...process.env, CCACHE_BASEDIR: folder }
    execFileSync('cmake', ['--preset', 'default'], { ...quiet, env: compilerCache })
    execFileSync('cmake', ['--build', 'build', '--target', 'paldrix'], { ...quiet, env: compilerCache })
  } catch (error) {
    await remove()
    throw error
  }
  return { program: join(folder, 'build/paldrix'), revision: revision.slice(0, 7), remove }
}
