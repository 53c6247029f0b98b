// Test support: the native side's key storage as the page reaches it through the bridge, backed by a map or by
// a storage area of the page (so that keys outlive a reload, as the system keyring's do).
import { TestPageBridge } from '@/bridge/testing'

export interface KeyBacking {
  get(provider: string): string | null | undefined
  set(provider: string, key: string): void
  delete(provider: string): void
}

/** Installs a page bridge that answers the three key-storage commands from the backing; answers it. */
export function installKeyStorageBridge(backing: KeyBacking = mapBacking()): TestPageBridge {
  const bridge = new TestPageBridge()
  const provider = (args: unknown) => (args as { provider: string }).provider
  bridge.answers.set('plugin:key-storage|store', (args) => backing.set(provider(args), (args as { key: string }).key))
  bridge.answers.set('plugin:key-storage|read', (args) => backing.get(provider(args)) ?? null)
  bridge.answers.set('plugin:key-storage|delete', (args) => backing.delete(provider(args)))
  return bridge.install()
}

export function mapBacking(keys = new Map<string, string>()): KeyBacking {
  return { get: (name) => keys.get(name), set: (name, key) => void keys.set(name, key), delete: (name) => void keys.delete(name) }
}

/** Keys kept in a storage area under one entry per provider. */
export function storageBacking(storage: Storage, prefix: string): KeyBacking {
  return {
    get: (name) => storage.getItem(prefix + name),
    set: (name, key) => storage.setItem(prefix + name, key),
    delete: (name) => storage.removeItem(prefix + name),
  }
}
