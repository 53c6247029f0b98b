import { pageBridge, type InvokeOptions } from './pageBridge'

/** A command's arguments: named values as JSON, or raw bytes that travel as "application/octet-stream". */
export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer | number[]

/**
 * A command that failed with a stable code beside its text: the page words such failures for the user by
 * their code, and keeps the native text for logs and bug reports.
 */
export class BridgeError extends Error {
  readonly code: string

  constructor(message: string, code: string) {
    super(message)
    this.name = 'BridgeError'
    this.code = code
  }
}

/** The native side's error value: {code, message} becomes a `BridgeError`; a plain text stays as it is. */
function failureOf(value: unknown): unknown {
  const { code, message } = (value ?? {}) as { code?: unknown; message?: unknown }
  return typeof code === 'string' && typeof message === 'string' ? new BridgeError(message, code) : value
}

/** Sends one command to the native side and resolves with its answer. */
export async function invoke<T>(command: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<T> {
  try {
    return (await pageBridge().invoke(command, args, options)) as T
  } catch (error) {
    throw failureOf(error)
  }
}
