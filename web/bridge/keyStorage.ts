import { invoke } from './invoke'

/**
 * The providers' API keys live in the operating system's protected per-user storage, one entry
 * per provider key. Outside the desktop shell every one of these operations fails.
 */

export function storeProviderKey(provider: string, key: string): Promise<void> {
  return invoke<void>('plugin:key-storage|store', { provider, key })
}

/** The stored key of a provider, or null when none is stored. */
export function readProviderKey(provider: string): Promise<string | null> {
  return invoke<string | null>('plugin:key-storage|read', { provider })
}

export function deleteProviderKey(provider: string): Promise<void> {
  return invoke<void>('plugin:key-storage|delete', { provider })
}
