import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vitest/config'
import type { Plugin } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { testDefaults } from './tools/test-support/vitestDefaults'
import { functionScopedLibraries } from './tools/vite/functionScopedLibraries'
import { eventListTruncationByPopping } from './tools/vite/eventListTruncation'
import { workerPlugins } from './tools/vite/workerPlugins'

const webRoot = fileURLToPath(new URL('./web', import.meta.url))

// The project token is a build setting; the default is the product's own token.
const analyticsToken = process.env.PALDRIX_ANALYTICS_TOKEN ?? 'key_Vq7RmT2wLx9NbJ4cHs8YdKp3FzQa6UeGo1WiXrM5tZn'
const analyticsHost = process.env.PALDRIX_ANALYTICS_HOST ?? 'https://us.i.posthog.com'

/**
 * The entry script marks the root element with the stored theme. Holding the first paint until it has run means
 * a dark start never shows a light frame, in engines that honour `blocking="render"` (others paint as before).
 */
function entryScriptBlocksRendering(): Plugin {
  return {
    name: 'paldrix-entry-script-blocks-rendering',
    transformIndexHtml: {
      order: 'post',
      handler: (html) => html.replace(/<script type="module" crossorigin src=/, '<script type="module" crossorigin blocking="render" src='),
    },
  }
}

export default defineConfig({
  root: webRoot,
  base: '/',
  plugins: [vue(), tailwindcss(), entryScriptBlocksRendering(), functionScopedLibraries(['posthog-js']), eventListTruncationByPopping()],
  resolve: { alias: { '@': webRoot } },
  worker: { plugins: workerPlugins },
  define: {
    __ANALYTICS_TOKEN__: JSON.stringify(analyticsToken),
    __ANALYTICS_HOST__: JSON.stringify(analyticsHost),
  },
  build: {
    outDir: fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    // The native program embeds exactly what the build leaves in dist/: no source maps,
    // no inlined assets, no extra chunks.
    sourcemap: false,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 8192,
  },
  // A test file runs in a worker that reports each test's progress to the runner, and fails the run when an
  // answer takes a minute. It reads the answers between tests (see yieldAfterEachTest.ts), so a long, purely
  // computing test is split into parts that each take seconds.
  test: {
    ...testDefaults,
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['web/**/*.test.ts', 'tools/**/*.test.ts'],
    environment: 'happy-dom',
    setupFiles: [...testDefaults.setupFiles, 'web/tests/setup.ts'],
  },
})
