import { defineConfig } from 'vitest/config'
import { drivenTestWorkers, testDefaults } from './tools/test-support/vitestDefaults'

// End-to-end tests drive Debian's Chromium against the built page served on loopback.
export default defineConfig({
  test: {
    ...testDefaults,
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 180_000,
    // Set-up builds a whole page bundle, which takes minutes on a busy machine.
    hookTimeout: 240_000,
    maxWorkers: drivenTestWorkers(4),
  },
})
