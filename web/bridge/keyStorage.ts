import { invoke } from './invoke'

/**
 * The providers' API keys live in the operating system's protected per-user storage, one entry
 * per provider key. Outside the desktop shell every one of these operations fails.
 */

export function storeProviderKey(provider: string, key: string): Promise<void> {
  return invoke<void>('plugin:key-storage|store', { provider, key })
}

/** What the protected storage holds for a provider: its key, none, or a key behind a keyring that stays locked. */
export type StoredKey = { state: 'found'; key: string } | { state: 'none' } | { state: 'locked' }

/**
 * The stored key of a provider. A key in a locked keyring answers "locked" at once; with `unlock` the system is
 * asked to unlock the keyring first (it asks the user for the keyring's password in a window of its own), and
 * "locked" then means that the user refused.
 */
export async function readProviderKey(provider: string, options: { unlock?: boolean } = {}): Promise<StoredKey> {
  const answer = await invoke<unknown>('plugin:key-storage|read', { provider, unlock: options.unlock ?? false })
  if (typeof answer === 'string' && answer !== '') return { state: 'found', key: answer }
  if (typeof answer === 'object' && answer !== null && (answer as { locked?: unknown }).locked === true) return { state: 'locked' }
  return { state: 'none' }
}

export function deleteProviderKey(provider: string): Promise<void> {
  return invoke<void>('plugin:key-storage|delete', { provider })
}
