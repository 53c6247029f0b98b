import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { build } from 'vite'
import { eventListTruncationByPopping } from '../vite/eventListTruncation'
import { workerPlugins } from '../vite/workerPlugins'
// @ts-expect-error The dist server is a plain ES module shared with the run command.
import { startDistServer } from '../serve-dist.mjs'

const webRoot = fileURLToPath(new URL('../../web', import.meta.url))
/** Where the harness pages are in a checkout of the repository. */
export const HARNESS_PAGES_FOLDER = 'tools/test-support/harness-pages'

export type HarnessName = 'data' | 'ui' | 'chat' | 'messages'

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
  /** Another checkout of the repository to build the page from (a benchmark's baseline); this one by default. */
  sourceRoot?: string
}

/**
 * Builds one of the test-only pages under tools/test-support/harness-pages/ with the app's own plugins into a
 * temporary folder, so that tests can reach modules of the page without any hook in the shipped bundle.
 */
export async function buildHarness(name: HarnessName, options: HarnessBuildOptions = {}): Promise<BuiltHarness> {
  const folder = await mkdtemp(join(tmpdir(), `paldrix-${name}-harness-`))
  const source = options.sourceRoot
  await build({
    configFile: false,
    logLevel: 'error',
    root: source ? join(source, HARNESS_PAGES_FOLDER, name) : fileURLToPath(new URL(`./harness-pages/${name}`, import.meta.url)),
    base: '/',
    plugins: [vue(), tailwindcss(), eventListTruncationByPopping()],
    worker: { plugins: workerPlugins },
    resolve: {
      alias: { '@': source ? join(source, 'web') : webRoot },
      // Packages' export conditions follow the running tool's NODE_ENV, not the mode: without this, a benchmark
      // would measure the parser's development build, with its assertions and debug calls.
      ...(options.production ? { conditions: ['module', 'browser', 'production'] } : {}),
    },
    ...(options.production ? { mode: 'production', define: { 'process.env.NODE_ENV': JSON.stringify('production') } } : {}),
    build: { outDir: folder, emptyOutDir: true, minify: false, chunkSizeWarningLimit: 8192 },
  })
  return { folder, remove: () => rm(folder, { recursive: true, force: true }) }
}

export interface ServedHarness {
  /** The address the page is served at; its entry page is `${url}/index.html`. */
  url: string
  /** Stops the server and removes the build. */
  close(): Promise<void>
}

/** Builds one of the test-only pages and serves it on loopback with the asset server's own lookup rules. */
export async function serveHarness(name: HarnessName): Promise<ServedHarness> {
  const built = await buildHarness(name)
  try {
    const server: { url: string; close(): Promise<void> } = await startDistServer({ root: built.folder })
    return {
      url: server.url,
      close: async () => {
        await server.close()
        await built.remove()
      },
    }
  } catch (error) {
    await built.remove()
    throw error
  }
}
