import { afterEach } from 'vitest'

// Vitest runs the tests of a file one after another without a turn of the event loop while they compute
// without waiting, so the test worker reads none of the runner's answers to its progress reports until the
// file ends; on a busy machine a file of such tests can take past the minute after which the worker gives
// up on an answer and fails the run ("Timeout calling onTaskUpdate"). A turn after each test reads them.
// The event loop's own function is taken before any test can fake it.
const turnOfTheEventLoop = globalThis.setImmediate

afterEach(() => new Promise<void>((resolve) => turnOfTheEventLoop(resolve)))
