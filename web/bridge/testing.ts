import type { BridgeMetadata, InvokeOptions, PageBridge } from './pageBridge'

/** One command as the page handed it to the page bridge object. */
export interface SentCommand {
  command: string
  args: unknown
  options: InvokeOptions | undefined
}

type Answer = (args: unknown, options: InvokeOptions | undefined) => unknown

/**
 * A stand-in for the native side's page bridge object, for unit tests only: it records every command,
 * answers from a table, and lets a test deliver values to registered callbacks as the native side would.
 */
export class TestPageBridge implements PageBridge {
  readonly sent: SentCommand[] = []
  readonly callbacks = new Map<number, { callback: (value: unknown) => void; once: boolean }>()
  readonly answers = new Map<string, Answer>()
  metadata: BridgeMetadata = { currentWindow: { label: 'main' }, currentWebview: { windowLabel: 'main', label: 'main' } }
  #nextId = 1

  async invoke(command: string, args?: unknown, options?: InvokeOptions): Promise<unknown> {
    this.sent.push({ command, args, options })
    const answer = this.answers.get(command)
    return answer ? answer(args, options) : null
  }

  registerCallback(callback: (value: unknown) => void, once: boolean): number {
    const id = this.#nextId++
    this.callbacks.set(id, { callback, once })
    return id
  }

  unregisterCallback(id: number): void {
    this.callbacks.delete(id)
  }

  deliver(id: number, value: unknown): boolean {
    const entry = this.callbacks.get(id)
    if (!entry) return false
    if (entry.once) this.callbacks.delete(id)
    entry.callback(value)
    return true
  }

  install(): this {
    window.paldrixBridge = this
    return this
  }
}
