import { defineConfig } from 'vitest/config'
import { drivenTestWorkers, testDefaults } from './tools/test-support/vitestDefaults'

// End-to-end tests of the real program under Xvfb, driven through WebKitWebDriver. They need the
// native build (cmake --preset default && cmake --build build) and start every service themselves.
export default defineConfig({
  test: {
    ...testDefaults,
    include: ['e2e/native/**/*.native.ts'],
    environment: 'node',
    testTimeout: 180_000,
    hookTimeout: 120_000,
    maxWorkers: drivenTestWorkers(3),
  },
})
