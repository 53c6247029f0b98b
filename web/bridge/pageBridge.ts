/**
 * What the native side installs in every page before the page's own scripts run.
 * In an ordinary browser neither object exists, and every command fails at once.
 */
export interface BridgeMetadata {
  currentWindow: { label: string }
  currentWebview: { windowLabel: string; label: string }
}

export interface InvokeOptions {
  headers?: Record<string, string>
}

export interface PageBridge {
  invoke(command: string, args?: unknown, options?: InvokeOptions): Promise<unknown>
  /** Registers a page callback and returns its id; a one-shot callback forgets itself after its first call. */
  registerCallback(callback: (value: unknown) => void, once: boolean): number
  unregisterCallback(id: number): void
  metadata: BridgeMetadata
}

declare global {
  interface Window {
    /** The page bridge object. */
    paldrixBridge?: PageBridge
    /** The global API object: its presence means the page runs inside the desktop shell. */
    paldrix?: Record<string, unknown>
  }
}

export function isInDesktopShell(): boolean {
  return typeof window !== 'undefined' && window.paldrix !== undefined
}

export function pageBridge(): PageBridge {
  const bridge = typeof window === 'undefined' ? undefined : window.paldrixBridge
  if (!bridge) throw new Error('The native bridge is not available in this page')
  return bridge
}
