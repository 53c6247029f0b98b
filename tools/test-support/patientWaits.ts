import { vi } from 'vitest'

// vi.waitFor gives up after a second unless a test says otherwise, and on a busy machine a step that takes
// milliseconds when idle can take that long. Its default cannot be configured (expect.poll's is, in the
// shared configuration), so it is set here; a limit that a test gives still holds.
const waitFor = vi.waitFor
vi.waitFor = ((callback, options) =>
  waitFor(callback, { timeout: 15_000, ...(typeof options === 'number' ? { timeout: options } : options) })) as typeof vi.waitFor
