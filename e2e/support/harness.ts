import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { build } from 'vite'

const webRoot = fileURLToPath(new URL('../../web', import.meta.url))

export interface BuiltHarness {
  folder: string
  remove(): Promise<void>
}

export interface HarnessBuildOptions {
  /**
   * Build with the libraries' production code, as the shipped page is, whatever NODE_ENV the running tool set:
   * benchmarks measure that. Tests keep the development build and its warnings.
   */
  production?: boolean
}

/**
 * Builds one of the test-only pages under e2e/harness/ with the app's own plugins into a temporary
 * folder, so that tests can reach modules of the page without any hook in the shipped bundle.
 */
export async function buildHarness(name: 'data' | 'ui' | 'chat' | 'messages', options: HarnessBuildOptions = {}): Promise<BuiltHarness> {
  const folder = await mkdtemp(join(tmpdir(), `paldrix-${name}-harness-`))
  await build({
    configFile: false,
    logLevel: 'error',
    root: fileURLToPath(new URL(`../harness/${name}`, import.meta.url)),
    base: '/',
    plugins: [vue(), tailwindcss()],
    resolve: { alias: { '@': webRoot } },
    ...(options.production ? { mode: 'production', define: { 'process.env.NODE_ENV': JSON.stringify('production') } } : {}),
    build: { outDir: folder, emptyOutDir: true, minify: false, chunkSizeWarningLimit: 8192 },
  })
  return { folder, remove: () => rm(folder, { recursive: true, force: true }) }
}
