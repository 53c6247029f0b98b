// The page scripts are plain JavaScript that the native side injects; their tests make their own
// happy-dom windows and talk to a loopback server, so they run in plain Node.
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vitest/config'
import { testDefaults } from '../../tools/test-support/vitestDefaults'

export default defineConfig({
  test: {
    ...testDefaults,
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['**/*.test.ts'],
    environment: 'node',
  },
})
