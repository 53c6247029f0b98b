import { defineConfig } from 'vitest/config'
import { testDefaults } from './tools/test-support/vitestDefaults'

// End-to-end tests drive Debian's Chromium against the built page served on loopback.
export default defineConfig({
  test: {
    ...testDefaults,
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    maxWorkers: 4,
  },
})
