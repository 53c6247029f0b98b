import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { build } from 'vite'

const harnessRoot = fileURLToPath(new URL('.', import.meta.url))
const webRoot = fileURLToPath(new URL('../../web', import.meta.url))

export interface BuiltHarness {
  folder: string
  remove(): Promise<void>
}

/** Builds the primitives' test page with the same plugins as the app, into a temporary folder. */
export async function buildHarness(): Promise<BuiltHarness> {
  const folder = await mkdtemp(join(tmpdir(), 'paldrix-ui-harness-'))
  await build({
    configFile: false,
    logLevel: 'error',
    root: harnessRoot,
    base: '/',
    plugins: [vue(), tailwindcss()],
    resolve: { alias: { '@': webRoot } },
    build: { outDir: folder, emptyOutDir: true, chunkSizeWarningLimit: 8192 },
  })
  return { folder, remove: () => rm(folder, { recursive: true, force: true }) }
}
