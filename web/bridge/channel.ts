import { pageBridge } from './pageBridge'

/**
 * An object that carries a method under this key travels over the bridge as that method's result.
 * It is a registered symbol, so the page bridge object finds the same key without importing this module.
 */
export const BRIDGE_SERIALISATION_KEY: unique symbol = Symbol.for('paldrix.bridge.serialise') as never

/** What the native side sends to a channel: numbered messages, then one end marker. */
export type ChannelFrame<T> = { index: number; message: T } | { index: number; end: true }

/**
 * A page-side callback that receives many ordered messages from one native command.
 * The native side may deliver its messages out of order; the handler always sees them in index order.
 */
export class CallbackChannel<T> {
  readonly id: number
  onmessage: (message: T) => void
  #nextIndex = 0
  readonly #earlyMessages = new Map<number, T>()
  #endIndex: number | undefined
  #ended = false

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage
    this.id = pageBridge().registerCallback((frame) => this.#receive(frame as ChannelFrame<T>), false)
  }

  [BRIDGE_SERIALISATION_KEY](): string {
    return `__CHANNEL__:${this.id}`
  }

  #receive(frame: ChannelFrame<T>): void {
    if (this.#ended) return
    if ('end' in frame) {
      this.#endIndex = frame.index
    } else if (frame.index === this.#nextIndex) {
      this.#deliver(frame.message)
      this.#deliverStoredInOrder()
    } else if (frame.index > this.#nextIndex) {
      this.#earlyMessages.set(frame.index, frame.message)
    }
    if (this.#endIndex !== undefined && this.#endIndex <= this.#nextIndex) this.#end()
  }

  #deliver(message: T): void {
    this.#nextIndex += 1
    this.onmessage(message)
  }

  #deliverStoredInOrder(): void {
    while (this.#earlyMessages.has(this.#nextIndex)) {
      const message = this.#earlyMessages.get(this.#nextIndex) as T
      this.#earlyMessages.delete(this.#nextIndex)
      this.#deliver(message)
    }
  }

  // Forgetting the id makes later messages for this channel find no callback, so nothing leaks.
  #end(): void {
    this.#ended = true
    this.#earlyMessages.clear()
    pageBridge().unregisterCallback(this.id)
  }
}
