import { pageBridge, type InvokeOptions } from './pageBridge'

/** Sends one command to the native side and resolves with its answer. */
export async function invoke<T>(command: string, args: Record<string, unknown> = {}, options?: InvokeOptions): Promise<T> {
  return (await pageBridge().invoke(command, args, options)) as T
}
