import { CallbackChannel } from './channel'
import { invoke } from './invoke'

/** What the native side reports on the shortcut's channel: one message per press and one per release. */
export interface ShortcutEvent {
  shortcut: string
  id: number
  state: 'Pressed' | 'Released'
}

export async function bridgeRegisterShortcut(
  accelerators: string | string[],
  handler: (event: ShortcutEvent) => void,
): Promise<void> {
  const shortcuts = typeof accelerators === 'string' ? [accelerators] : accelerators
  await invoke('plugin:global-shortcut|register', { shortcuts, handler: new CallbackChannel(handler) })
}

export async function bridgeUnregisterAllShortcuts(): Promise<void> {
  await invoke('plugin:global-shortcut|unregister_all')
}
