import { createRequire } from 'node:module'
import type { Plugin } from 'vite'
import { eventListTruncationByPopping } from './eventListTruncation'

/**
 * A worker has no DOM. The Markdown parser's decoder of named character references has a build for pages that
 * makes an element to decode them, and fails to load in a worker: a worker's bundle takes the build Node takes.
 */
const PACKAGES_WITH_DOM_BUILDS = ['decode-named-character-reference']

function workerBuildsWithoutDom(packages: readonly string[]): Plugin {
  const require = createRequire(import.meta.url)
  return {
    name: 'paldrix-worker-builds-without-dom',
    enforce: 'pre',
    resolveId: (source) => (packages.includes(source) ? require.resolve(source) : undefined),
  }
}

/** The plugins of every worker bundle, the app's and the test pages' alike. */
export const workerPlugins = (): Plugin[] => [workerBuildsWithoutDom(PACKAGES_WITH_DOM_BUILDS), eventListTruncationByPopping()]
