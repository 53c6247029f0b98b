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

/**
 * The native side of the shortcut plug-in and the window as the page sees them: one registration at a time,
 * combinations that another program holds are refused with the native code and text.
 */
export class TestShortcutBridge extends TestPageBridge {
  registered: { accelerator: string; channel: number } | null = null
  taken = new Set<string>()
  failUnregister = false
  visible = true
  /** The next message index of each channel. */
  private readonly nextIndex = new Map<number, number>()

  constructor() {
    super()
    this.answers.set('plugin:global-shortcut|unregister_all', () => {
      if (this.failUnregister) return Promise.reject('The display went away.')
      this.registered = null
      return null
    })
    this.answers.set('plugin:global-shortcut|register', (args) => {
      const { shortcuts, handler } = args as { shortcuts: string[]; handler: { id: number } }
      if (this.taken.has(shortcuts[0])) {
        return Promise.reject({ code: 'shortcut-taken', message: `The shortcut ${shortcuts[0]} is already in use by another program.` })
      }
      this.registered = { accelerator: shortcuts[0], channel: handler.id }
      return null
    })
    this.answers.set('plugin:window|is_visible', () => this.visible)
    this.answers.set('plugin:window|hide', () => void (this.visible = false))
    this.answers.set('plugin:window|show', () => void (this.visible = true))
  }

  /** One press and release of the registered combination. */
  press(): void {
    if (!this.registered) throw new Error('nothing is registered')
    const { channel, accelerator } = this.registered
    const index = this.nextIndex.get(channel) ?? 0
    this.nextIndex.set(channel, index + 2)
    this.deliver(channel, { index, message: { shortcut: accelerator, id: 1, state: 'Pressed' } })
    this.deliver(channel, { index: index + 1, message: { shortcut: accelerator, id: 1, state: 'Released' } })
  }

  commands(): string[] {
    return this.sent.map(({ command, args }) => {
      const shortcuts = (args as { shortcuts?: string[] } | undefined)?.shortcuts
      return shortcuts ? `${command} ${shortcuts.join()}` : command
    })
  }
}

/**
 * The native side's key storage as the page sees it: one entry per provider. With `failing` set, every key
 * operation fails as a refused or broken native store would.
 */
export class TestKeyStorageBridge extends TestPageBridge {
  readonly keys = new Map<string, string>()
  failing = false

  constructor() {
    super()
    const operation = (run: (args: { provider: string; key?: string }) => unknown) => (args: unknown) => {
      if (this.failing) return Promise.reject(new Error('Secret Service is not available'))
      return run(args as { provider: string; key?: string })
    }
    this.answers.set('plugin:key-storage|store', operation(({ provider, key }) => void this.keys.set(provider, key ?? '')))
    this.answers.set('plugin:key-storage|read', operation(({ provider }) => this.keys.get(provider) ?? null))
    this.answers.set('plugin:key-storage|delete', operation(({ provider }) => void this.keys.delete(provider)))
  }
}
