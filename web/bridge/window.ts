import { invoke } from './invoke'
import { pageBridge } from './pageBridge'

/** The native side emits this to a window whenever its size changes. */
export const WINDOW_RESIZED_EVENT = 'window:resized'

export interface PhysicalSize {
  width: number
  height: number
}

export interface BridgeEvent<T> {
  event: string
  id: number
  payload: T
}

export type EventTarget = { kind: 'Any' } | { kind: 'AnyLabel'; label: string } | { kind: 'Window'; label: string }

/** Subscribes to a native event; answers a function that ends the subscription. */
export async function bridgeListen<T>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
  target: EventTarget,
): Promise<() => Promise<void>> {
  const bridge = pageBridge()
  const handlerId = bridge.registerCallback((value) => handler(value as BridgeEvent<T>), false)
  let eventId: number
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target, handler: handlerId })
  } catch (error) {
    // A refused subscription will never be served, so its handler must not stay registered.
    bridge.unregisterCallback(handlerId)
    throw error
  }
  return async () => {
    bridge.unregisterCallback(handlerId)
    await invoke('plugin:event|unlisten', { event, eventId })
  }
}

/** The page's own window; making it sends nothing to the native side. */
export class CurrentWindowHandle {
  readonly label: string

  constructor(label: string) {
    this.label = label
  }

  isVisible(): Promise<boolean> {
    return invoke<boolean>('plugin:window|is_visible', { label: this.label })
  }

  isFullscreen(): Promise<boolean> {
    return invoke<boolean>('plugin:window|is_fullscreen', { label: this.label })
  }

  async hide(): Promise<void> {
    await invoke('plugin:window|hide', { label: this.label })
  }

  async show(): Promise<void> {
    await invoke('plugin:window|show', { label: this.label })
  }

  async setFocus(): Promise<void> {
    await invoke('plugin:window|set_focus', { label: this.label })
  }

  async unminimize(): Promise<void> {
    await invoke('plugin:window|unminimize', { label: this.label })
  }

  onResized(handler: (event: BridgeEvent<PhysicalSize>) => void): Promise<() => Promise<void>> {
    return bridgeListen(WINDOW_RESIZED_EVENT, handler, { kind: 'Window', label: this.label })
  }
}

export function getCurrentWindow(): CurrentWindowHandle {
  return new CurrentWindowHandle(pageBridge().metadata.currentWindow.label)
}
