// The built page as the page benchmarks measure it: built into a folder of its own, and opened in a tab as a user
// with a long history has it.
import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import type { BrowserContext, Page } from 'playwright-core'
import { build } from 'vite'
import { checkOutBase } from './baseRevision'

const root = fileURLToPath(new URL('../..', import.meta.url))

export interface BuiltPage {
  folder: string
  remove(): Promise<void>
}

/** The page as it ships, built from the source folder (by default this checkout) so that dist/ is left alone. */
export async function buildPage(sourceRoot = root): Promise<BuiltPage> {
  const folder = await mkdtemp(join(tmpdir(), 'paldrix-bench-page-'))
  await build({ configFile: join(sourceRoot, 'vite.config.ts'), logLevel: 'error', build: { outDir: folder, emptyOutDir: true } })
  return { folder, remove: () => rm(folder, { recursive: true, force: true }) }
}

/** The page of a base revision (by default the first of `baseRevisions`), built. */
export async function buildBasePage(revision?: string): Promise<BuiltPage & { name: string }> {
  const source = await checkOutBase(revision)
  try {
    return { name: `base ${source.revision}`, ...(await buildPage(source.folder)) }
  } finally {
    await source.remove()
  }
}

/** Runs in the page: a provider of the given key (one that never answers) and its model chosen, as a user has them. */
export function chooseBenchModel(key: string): void {
  const provider = { key, origin: 'custom', displayName: 'Bench', baseUrl: 'http://127.0.0.1:9/v1', showApiKey: true, showBaseUrl: true, showDelete: true, isActive: true, selectedModels: ['bench-model'], providerModels: [] }
  localStorage.setItem('config/providerList', JSON.stringify({ [key]: provider }))
  localStorage.setItem('config/defaultModel', 'bench-model')
  localStorage.setItem('config/defaultModelProvider', key)
}

/**
 * A tab of the page served at the address, with a model chosen (a user with a long history has one, so the
 * first-start dialog stays shut) and both of its databases made: opening a conversation that does not exist makes
 * the page create its message database too, then go back.
 */
export async function openPageWithDatabases(context: BrowserContext, url: string): Promise<Page> {
  const tab = await context.newPage()
  await tab.addInitScript(chooseBenchModel, 'custom_Bench_00000000-0000-4000-8000-000000000002')
  await tab.goto(`${url}/#/chat/not-there`)
  await tab.waitForFunction(() => location.hash === '#/', undefined, { timeout: 120_000 })
  return tab
}
