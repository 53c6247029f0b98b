import { fileURLToPath } from 'node:url'
import type { ViteUserConfig } from 'vitest/config'

/**
 * What every Vitest configuration of the project shares: the run's own home folders, and console output
 * shown only for failing tests, so that a passing run prints the runner's summary alone.
 */
export const testDefaults = {
  globalSetup: [fileURLToPath(new URL('./privateHome.ts', import.meta.url))],
  silent: 'passed-only',
} satisfies NonNullable<ViteUserConfig['test']>
