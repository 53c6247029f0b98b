import { pageBridge, type InvokeOptions } from './pageBridge'

/** A command's arguments: named values as JSON, or raw bytes that travel as "application/octet-stream". */
export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer | number[]

/** Sends one command to the native side and resolves with its answer. */
export async function invoke<T>(command: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<T> {
  return (await pageBridge().invoke(command, args, options)) as T
}
