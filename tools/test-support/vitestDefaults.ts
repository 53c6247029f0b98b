import { availableParallelism } from 'node:os'
import { fileURLToPath } from 'node:url'
import type { ViteUserConfig } from 'vitest/config'

/**
 * What every Vitest configuration of the project shares: the run's own home folders; console output shown
 * only for failing tests, so that a passing run prints the runner's summary alone; and time limits that end
 * a test that hangs, not one that is slow: the machine may be busy and have two cores, and there a test
 * that takes two seconds when idle has been seen to take forty.
 */
export const testDefaults = {
  globalSetup: [fileURLToPath(new URL('./privateHome.ts', import.meta.url))],
  setupFiles: ['./yieldAfterEachTest.ts', './patientWaits.ts'].map((file) => fileURLToPath(new URL(file, import.meta.url))),
  silent: 'passed-only',
  testTimeout: 120_000,
  hookTimeout: 120_000,
  // expect.poll's own limit is one second.
  expect: { poll: { timeout: 15_000 } },
} satisfies NonNullable<ViteUserConfig['test']>

/**
 * How many test files run side by side where each test drives a browser or program of its own: one for every
 * two cores that the run may use (a `taskset` counts), and at most `most`.
 */
export function drivenTestWorkers(most: number): number {
  return Math.max(1, Math.min(most, Math.floor(availableParallelism() / 2)))
}
