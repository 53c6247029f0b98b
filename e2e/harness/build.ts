import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'

const harnessRoot = fileURLToPath(new URL('.', import.meta.url))
const webRoot = fileURLToPath(new URL('../../web', import.meta.url))

export interface HarnessBuild {
  folder: string
  remove(): Promise<void>
}

/** Builds the data-layer harness page into a temporary folder. */
export async function buildHarness(): Promise<HarnessBuild> {
  const folder = await mkdtemp(join(tmpdir(), 'paldrix-data-harness-'))
  await build({
    configFile: false,
    root: harnessRoot,
    logLevel: 'warn',
    resolve: { alias: { '@': webRoot } },
    build: { outDir: folder, emptyOutDir: true, minify: false },
  })
  return { folder, remove: () => rm(folder, { recursive: true, force: true }) }
}
