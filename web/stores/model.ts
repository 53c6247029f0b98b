import { computed, ref, watchEffect } from 'vue'
import { defineStore } from 'pinia'
import { useLocalStorage } from '@vueuse/core'
import { toast } from 'vue-sonner'
import { deleteProviderKey, readProviderKey, storeProviderKey, type StoredKey } from '@/bridge/keyStorage'
import { rememberConfiguredKeys, withoutKeys } from '@/lib/secrets'
import { AIProviderService } from '@/providers/AIProviderService'
import { copyProviderConfig, createCustomProviderConfig, presetProviders, type NewCustomProvider, type ProviderConfig } from '@/providers/presets'
import { createProviderListSerializer, type ProviderMap } from './providerListStorage'

export interface ModelWithProvider {
  model: string
  provider: string
  providerName: string
}

/** Only fills the client's model field for a listing; it is never sent. */
const LISTING_MODEL = 'gpt-3.5-turbo'

const KEY_SAVE_FAILED = 'API 密钥未能保存到系统安全存储，仅在本次运行中有效'
const KEY_DELETE_FAILED = 'API 密钥未能从系统安全存储中删除'

/** A provider's key is needed, but the keyring that holds it stayed locked. */
export function keyringLockedText(providerName: string): string {
  return `密钥环已锁定，无法读取「${providerName}」的 API 密钥：请在系统弹出的解锁窗口中输入密钥环密码后重试`
}

function mergeWithPresets(stored: ProviderMap): ProviderMap {
  const merged: ProviderMap = new Map()
  for (const preset of presetProviders) {
    const record = stored.get(preset.key)
    merged.set(preset.key, record ? { ...copyProviderConfig(preset), ...record } : copyProviderConfig(preset))
  }
  for (const [key, record] of stored) if (!merged.has(key)) merged.set(key, record)
  return merged
}

export const useModelStore = defineStore('model', () => {
  /** Keys still found in clear in local storage, waiting for the protected store to take them. */
  const clearKeys = new Map<string, string>()
  const providerConfigs = useLocalStorage<ProviderMap>('config/providerList', new Map(), {
    serializer: createProviderListSerializer(clearKeys),
  })
  const model = useLocalStorage('config/defaultModel', '')
  const provider = useLocalStorage('config/defaultModelProvider', '')
  /** Providers whose key the protected store refused; the page says so once per provider. */
  const unsavedKeyProviders = ref(new Set<string>())
  /** Providers whose key sits in a keyring that was locked when it was read; it is unlocked when it is needed. */
  const lockedKeyProviders = ref(new Set<string>())
  /** Unlocks under way, so that requests made meanwhile wait for the same prompt instead of opening more. */
  const unlocking = new Map<string, Promise<string | undefined>>()

  const providerList = computed(() => [...providerConfigs.value.values()])
  const activeProviders = computed(() => providerList.value.filter((record) => record.isActive))
  const allModelWithProvider = computed<ModelWithProvider[]>(() =>
    activeProviders.value.flatMap((record) =>
      record.selectedModels.map((id) => ({ model: id, provider: record.key, providerName: record.displayName })),
    ),
  )
  const allModelList = computed(() => [...new Set(allModelWithProvider.value.map((item) => item.model))])
  const hasModels = computed(() => allModelList.value.length > 0)
  // Providers quote keys back in their errors; the clients mask every key that the user has entered.
  watchEffect(() => rememberConfiguredKeys(providerList.value.filter((record) => record.showApiKey).map((record) => record.apiKey)))

  /** Writes the records again, for changes that the storage watcher cannot see. */
  function persistProviders(): void {
    providerConfigs.value = new Map(providerConfigs.value)
  }

  function reportKeyFailure(key: string, text: string, error: unknown): void {
    console.error(`[ModelStore] ${text}:`, error)
    if (unsavedKeyProviders.value.has(key)) return
    unsavedKeyProviders.value.add(key)
    toast.error(text)
  }

  async function saveKey(key: string, apiKey: string): Promise<boolean> {
    try {
      await (apiKey ? storeProviderKey(key, apiKey) : deleteProviderKey(key))
      unsavedKeyProviders.value.delete(key)
      return true
    } catch (error) {
      reportKeyFailure(key, apiKey ? KEY_SAVE_FAILED : KEY_DELETE_FAILED, error)
      return false
    }
  }

  /**
   * Hands a changed key to the protected store. A key still left in clear goes at once when the
   * user removes the key, and otherwise only once the new key is safely stored.
   */
  function saveChangedKey(key: string, apiKey: string): void {
    if (!apiKey && clearKeys.delete(key)) persistProviders()
    void saveKey(key, apiKey).then((saved) => {
      if (saved && clearKeys.delete(key)) persistProviders()
    })
  }

  async function readStoredKey(key: string, unlock = false): Promise<StoredKey | null> {
    try {
      return await readProviderKey(key, { unlock })
    } catch (error) {
      console.warn(`[ModelStore] 读取API密钥失败 (${key}):`, error)
      return null
    }
  }

  /**
   * Loads one record's key: the protected store's wins; a key found in clear moves there. A key behind a locked
   * keyring is left for later, so that opening the program asks for no password.
   */
  async function loadKey(record: ProviderConfig): Promise<void> {
    const stored = await readStoredKey(record.key)
    if (stored?.state === 'locked') {
      lockedKeyProviders.value.add(record.key)
      return
    }
    if (stored?.state === 'found') {
      record.apiKey = stored.key
      clearKeys.delete(record.key)
      return
    }
    const clearKey = clearKeys.get(record.key)
    if (clearKey === undefined) return
    record.apiKey = clearKey
    if (await saveKey(record.key, clearKey)) clearKeys.delete(record.key)
  }

  async function unlockStoredKey(key: string): Promise<string | undefined> {
    const stored = await readStoredKey(key, true)
    const record = providerConfigs.value.get(key)
    const name = record?.displayName || key
    if (stored === null) return `未能从系统安全存储读取「${name}」的 API 密钥，请稍后重试`
    if (stored.state === 'locked') return keyringLockedText(name)
    lockedKeyProviders.value.delete(key)
    if (stored.state === 'found' && record) providerConfigs.value.set(key, { ...record, apiKey: stored.key })
    return undefined
  }

  /**
   * Makes a provider's key usable before a request needs it: a key behind a locked keyring is read again with
   * the system asked to unlock the keyring. Answers why the key cannot be had, in words for the user, or
   * nothing when the provider's key (or its lack of one) is known.
   */
  function unlockKey(key: string): Promise<string | undefined> {
    if (!lockedKeyProviders.value.has(key)) return Promise.resolve(undefined)
    let pending = unlocking.get(key)
    if (!pending) {
      pending = unlockStoredKey(key).finally(() => unlocking.delete(key))
      unlocking.set(key, pending)
    }
    return pending
  }

  async function initialize(): Promise<void> {
    const merged = mergeWithPresets(providerConfigs.value)
    for (const [key, record] of merged) merged.set(key, { ...record, apiKey: record.apiKey ?? '' })
    await Promise.all([...merged.values()].map(loadKey))
    providerConfigs.value = merged
    const queryModel = new URLSearchParams(window.location.search).get('model')
    if (queryModel) model.value = queryModel
  }

  function getProvider(key: string): ProviderConfig | undefined {
    return providerConfigs.value.get(key)
  }

  function addProvider(fields: NewCustomProvider): string {
    const record = createCustomProviderConfig(fields)
    providerConfigs.value.set(record.key, record)
    if (record.apiKey) void saveKey(record.key, record.apiKey)
    return record.key
  }

  function updateProvider(key: string, patch: Partial<ProviderConfig>): void {
    const old = providerConfigs.value.get(key)
    if (!old) return
    const record = { ...old, ...patch }
    providerConfigs.value.set(key, record)
    if ('apiKey' in patch) {
      // A key typed in replaces the one behind the locked keyring; storing it asks for the keyring's password.
      lockedKeyProviders.value.delete(key)
      saveChangedKey(key, patch.apiKey ?? '')
    }

    if (patch.isActive === true) {
      if (!provider.value) provider.value = key
      if (!model.value && provider.value === key && record.selectedModels.length > 0) model.value = record.selectedModels[0]
    }
    if (patch.selectedModels && provider.value === key) {
      const selected = patch.selectedModels
      if (!model.value && selected.length > 0) model.value = selected[0]
      if (model.value && !selected.includes(model.value)) model.value = selected[0] ?? ''
    }
  }

  function removeProvider(key: string): void {
    const record = providerConfigs.value.get(key)
    if (!record) return
    if (record.origin !== 'custom') {
      console.warn(`Attempted to delete a preset provider ("${key}"). This is not allowed.`)
      return
    }
    providerConfigs.value.delete(key)
    clearKeys.delete(key)
    void saveKey(key, '')
  }

  function setProviderActive(key: string, isActive: boolean): void {
    updateProvider(key, { isActive })
  }

  function setActiveModel(modelId: string, providerKey: string): void {
    model.value = modelId
    provider.value = providerKey
  }

  /**
   * Asks the provider for its models and keeps them as its listed models. A listing that fails
   * changes nothing (neither the lists nor the default model) and fails for the caller.
   */
  async function fetchProviderModels(key: string): Promise<string[]> {
    const record = providerConfigs.value.get(key)
    if (!record) throw new Error(`Provider ${key} not found.`)
    let listed: string[]
    try {
      const service = new AIProviderService({ provider: key, apiKey: record.apiKey, baseURL: record.baseUrl, model: LISTING_MODEL })
      listed = await service.listModels()
    } catch (error) {
      // The caller shows the failure's text, and a refused key may be quoted in it.
      const shown = withoutKeys(error, record.apiKey)
      console.error(`Failed to fetch models for provider ${key} : `, shown)
      throw shown
    }
    const selectedBefore = record.selectedModels
    updateProvider(key, { providerModels: listed })
    if (provider.value === key && model.value && !listed.includes(model.value)) {
      model.value = selectedBefore.find((id) => listed.includes(id)) ?? listed[0] ?? ''
    }
    return listed
  }

  function addModelToProvider(key: string, modelId: string): void {
    const record = providerConfigs.value.get(key)
    if (record && !record.selectedModels.includes(modelId)) updateProvider(key, { selectedModels: [...record.selectedModels, modelId] })
  }

  function removeModelFromProvider(key: string, modelId: string): void {
    const record = providerConfigs.value.get(key)
    if (record) updateProvider(key, { selectedModels: record.selectedModels.filter((id) => id !== modelId) })
  }

  function isModelSelectedByProvider(key: string, modelId: string): boolean {
    return providerConfigs.value.get(key)?.selectedModels.includes(modelId) ?? false
  }

  function getProviderSelectedModels(key: string): string[] {
    return providerConfigs.value.get(key)?.selectedModels ?? []
  }

  function getProviderModels(key: string): string[] {
    return providerConfigs.value.get(key)?.providerModels ?? []
  }

  function hasValidProvider(): boolean {
    return activeProviders.value.some((record) => record.baseUrl !== '')
  }

  return {
    providerConfigs,
    model,
    provider,
    unsavedKeyProviders,
    lockedKeyProviders,
    providerList,
    activeProviders,
    allModelList,
    allModelWithProvider,
    hasModels,
    initialize,
    getProvider,
    addProvider,
    updateProvider,
    removeProvider,
    setProviderActive,
    setActiveModel,
    fetchProviderModels,
    addModelToProvider,
    removeModelFromProvider,
    isModelSelectedByProvider,
    getProviderSelectedModels,
    getProviderModels,
    hasValidProvider,
    unlockKey,
  }
})
